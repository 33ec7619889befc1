/*
 * Serves a development backend over HTTP or TLS, with an optional second TLS server that shares
 * the same routes and state. Ordinary routes first look for an injected fault; signed calls are
 * then decrypted, checked, logged and passed to m_state, and the result goes back as JSON. Control
 * routes bypass faults and let a test change later answers or read the log. Faults, logged
 * requests, DNS replies and the domain list are shared between handler threads under m_mutex. Call
 * bind before run, since run listens on the bound sockets and origin needs the port found there.
 */
#include "dev_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace devserver {

namespace {

// dump throws on text that is not valid UTF-8; within a route this ends in the exception handler,
// which answers 500.
void sendJson(httplib::Response& res, const Json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

std::string lower(std::string s) {
    // Taking unsigned char matters: std::tolower is undefined for negative values, which plain
    // char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Brings DNS names to one form, so "Host.Test." and "host.test" share a key. The control call that
// stores a reply and the lookup in doh both use it.
std::string trimDot(std::string name) {
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    return lower(name);
}

std::optional<std::string> readFile(const std::string& path) {
    // Binary mode keeps line ends as they are. A file that cannot be opened gives nullopt, while
    // an empty one gives an empty string.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool signatureShapeOk(const Json& params) {
    static const std::regex nonce("^[A-Z2-7]{8}$");
    static const std::regex stamp("^[0-9]{10,16}$");
    // The size is checked first because the iterator below reads three members without testing for
    // the end.
    if (!params.is_object() || params.size() < 3) {
        return false;
    }
    auto it = params.begin();
    const std::string k0 = it.key();
    const Json n = *it++;
    const std::string k1 = it.key();
    const Json f = *it++;
    const std::string k2 = it.key();
    const Json t = *it;
    // The order of members counts, and Json keeps it as sent. Nonce "ABCDEFG2", the same
    // fingerprint and timestamp "1700000000" pass in that order; a timestamp sent as a number
    // fails, as does a fingerprint that differs from the nonce. Further members may follow.
    return k0 == "nonce" && k1 == "fingerprint" && k2 == "timestamp" && n.is_string() && f == n && t.is_string()
           && std::regex_match(n.get<std::string>(), nonce) && std::regex_match(t.get<std::string>(), stamp);
}

// Builds a DNS-over-HTTPS reply in its JSON form. Names arrive without the final dot and get it
// back here, so "localhost" is answered as "localhost.".
Json dohAnswer(const std::string& name, const std::vector<std::string>& addresses) {
    Json answers = Json::array();
    for (const auto& a : addresses) {
        answers.push_back({{"name", name + "."}, {"type", 1}, {"TTL", 300}, {"data", a}});
    }
    // Status 3 is DNS for "no such name" and 0 for success. With no addresses the Answer member is
    // left out altogether.
    Json out = {{"Status", addresses.empty() ? 3 : 0},
                {"TC", false},
                {"RD", true},
                {"RA", true},
                {"AD", false},
                {"CD", false},
                {"Question", Json::array({{{"name", name + "."}, {"type", 1}}})}};
    if (!answers.empty()) {
        out["Answer"] = answers;
    }
    return out;
}

}  // namespace

// Every member is optional, but one of the wrong type throws: at startup this stops the
// constructor, in a control call it becomes a 500.
Fault Fault::fromJson(const Json& j) {
    Fault f;
    f.path = j.value("path", std::string());
    f.status = j.value("status", 0);
    f.delayMs = j.value("delayMs", 0);
    f.malformed = j.value("malformed", false);
    f.drop = j.value("drop", false);
    // A count of -1 means no limit, since applyFault counts down only from values above zero.
    f.times = j.value("times", -1);
    if (auto it = j.find("body"); it != j.end()) {
        // A string is taken literally, so a fault can send text that is not JSON; other values are
        // sent as their JSON text. Without the key, body stays unset and applyFault passes over
        // it.
        f.body = it->is_string() ? it->get<std::string>() : it->dump();
    }
    f.contentType = j.value("contentType", std::string("application/json"));
    if (auto it = j.find("headers"); it != j.end() && it->is_object()) {
        for (const auto& [k, v] : it->items()) {
            f.headers[k] = v.is_string() ? v.get<std::string>() : v.dump();
        }
    }
    return f;
}

// The other members read m_options after the argument has been moved into it, so it must stay
// declared ahead of them in the class: members are initialized in declaration order, not in the
// order written here.
DevServer::DevServer(ServerOptions options)
    : m_options(std::move(options)),
      m_crypto(m_options.rsaKeyFile),
      m_state(m_options.dbPath),
      m_domainList(m_options.domainList) {
    if (m_options.tls) {
        m_server = std::make_unique<httplib::SSLServer>(m_options.certFile.c_str(), m_options.keyFile.c_str());
        // The SSL server's constructor does not throw on a bad certificate or key; is_valid is
        // where that shows.
        if (!m_server->is_valid()) {
            throw std::runtime_error("TLS certificate or key could not be loaded");
        }
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // A negative port means no second server, and 0 lets the system choose one.
    if (m_options.webTlsPort >= 0) {
        m_webServer = std::make_unique<httplib::SSLServer>(m_options.certFile.c_str(), m_options.keyFile.c_str());
        if (!m_webServer->is_valid()) {
            throw std::runtime_error("TLS certificate or key could not be loaded");
        }
    }
    for (const auto& text : m_options.faults) {
        // Startup faults keep their given order and the first match wins, so an earlier one hides
        // a later one for the same path.
        m_faults.push_back(Fault::fromJson(Json::parse(text)));
    }
    // Registered once for each server, with handlers that capture this, so a fault or log entry is
    // the same whichever port the request came in on.
    routes(*m_server);
    if (m_webServer) routes(*m_webServer);
}

DevServer::~DevServer() = default;

// Opens the sockets without serving yet, so the caller knows the real port before run blocks. Both
// ways of binding report failure as -1, which lets one check cover them.
int DevServer::bind() {
    if (m_options.port == 0) {
        m_port = m_server->bind_to_any_port(m_options.host);
    } else {
        m_port = m_server->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1;
    }
    if (m_port <= 0) {
        throw std::runtime_error("cannot listen on " + m_options.host + ":" + std::to_string(m_options.port));
    }
    if (m_webServer) {
        m_webPort = m_options.webTlsPort == 0
                        ? m_webServer->bind_to_any_port(m_options.host)
                        : (m_webServer->bind_to_port(m_options.host, m_options.webTlsPort) ? m_options.webTlsPort : -1);
        if (m_webPort <= 0) {
            throw std::runtime_error("cannot listen on " + m_options.host + ":" + std::to_string(m_options.webTlsPort));
        }
    }
    return m_port;
}

void DevServer::run() {
    std::thread web;
    // The second server listens on its own thread while the first blocks the caller.
    if (m_webServer) web = std::thread([this] { m_webServer->listen_after_bind(); });
    m_server->listen_after_bind();
    if (web.joinable()) {
        // Once the main server has ended, the other must be stopped before the join, or the join
        // would wait forever. Leaving the thread unjoined would end the program when it is
        // destroyed.
        m_webServer->stop();
        web.join();
    }
}

void DevServer::stop() {
    m_server->stop();
    if (m_webServer) m_webServer->stop();
}

std::string DevServer::webOrigin() const {
    // Without a second server, web pages share the main address.
    if (!m_webServer) return origin();
    return "https://" + m_options.host + ":" + std::to_string(m_webPort);
}

std::string DevServer::origin() const {
    // Uses the bound port, not the option: with port 0 and a bind to 41000, the address ends in
    // ":41000". Before bind there is no usable value.
    return std::string(m_options.tls ? "https://" : "http://") + m_options.host + ":" + std::to_string(m_port);
}

// The library takes the first pattern that matches in order of registration, so specific routes
// must come before the catch-all ones at the end.
void DevServer::routes(httplib::Server& s) {
    // Turns an exception that leaves a handler into the usual failure JSON, with its message as
    // the text.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "internal error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {}
        sendJson(res, DevState::fail(500, what), 500);
    });

    // Faults are checked inside the handlers, once the body has been read, so faulted
    // requests are logged with their parameters and the connection stays in step.
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // Wraps a handler so that it runs only when applyFault has not already produced the answer.
    auto faultable = [this](Handler h) {
        return [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
            if (!applyFault(req, res)) {
                h(req, res);
            }
        };
    };
    auto notFound = [](const httplib::Request&, httplib::Response& res) {
        sendJson(res, DevState::fail(404, "not found"), 404);
    };

    // Left out of faultable, so a "*" fault cannot lock a test out of the call that clears it.
    s.Get(R"(/__control/.*)", [this](const auto& req, auto& res) { control(req, res); });
    s.Post(R"(/__control/.*)", [this](const auto& req, auto& res) { control(req, res); });
    s.Delete(R"(/__control/.*)", [this](const auto& req, auto& res) { control(req, res); });

    s.Post("/v2/api/get_domain", faultable([this](const auto& req, auto& res) { bootstrap(req, res); }));
    s.Post(R"(/v2/api/rules/windows/(smart|global))",
           faultable([this](const auto& req, auto& res) { rules(req, res); }));
    s.Get(R"(/v2/api/rules/windows/(smart|global))",
          faultable([this](const auto& req, auto& res) { rules(req, res); }));
    s.Post(R"(/v4/api/.*)", faultable([this](const auto& req, auto& res) { catalogue(req, res); }));
    // Accepts a prefix before /dns-query, so one server can play several resolvers; doh uses the
    // full path to tell their replies apart.
    s.Get(R"((/.*)?/dns-query)", faultable([this](const auto& req, auto& res) { doh(req, res); }));
    // The error-reporting endpoint of development builds ("http://devkey@127.0.0.1:18080/1").
    s.Post(R"(/api/[0-9]+/store/?)", faultable([this](const httplib::Request& req, httplib::Response& res) {
               // With exceptions off, bad JSON comes back as a discarded value. It is logged as
               // null and the request still gets an id.
               const Json body = Json::parse(req.body, nullptr, false);
               record(req, body.is_discarded() ? Json() : body, "none");
               sendJson(res, Json{{"id", DevCrypto::randomHex(16)}});
           }));
    // Usage events (the measurement protocol's collection path): 204 whatever arrives, as
    // the real service does; what came is in the request log with its query and body.
    s.Post("/mp/collect", faultable([this](const httplib::Request& req, httplib::Response& res) {
               const Json body = Json::parse(req.body, nullptr, false);
               // A body that is not JSON is kept in the log as raw text.
               record(req, body.is_discarded() ? Json(req.body) : body, "none");
               res.status = 204;
           }));
    // The support chat's embed page.
    s.Get(R"(/chat/embed/?)", faultable([this](const httplib::Request& req, httplib::Response& res) {
              record(req, nullptr, "none");
              // A list of pairs keeps repeated query names, which a map would merge.
              std::vector<std::pair<std::string, std::string>> query(req.params.begin(), req.params.end());
              auto [status, html] = DevState::chatEmbedPage(query);
              res.status = status;
              res.set_content(html, "text/html; charset=utf-8");
          }));
    // The web registration page and its form.
    s.Get("/register", faultable([this](const httplib::Request& req, httplib::Response& res) {
              // For a repeated name the map keeps the first value.
              std::map<std::string, std::string> query(req.params.begin(), req.params.end());
              const DevState::WebPage page = m_state.registerPage(query);
              res.status = page.status;
              res.set_content(page.html, "text/html; charset=utf-8");
          }));
    s.Post("/register", faultable([this](const httplib::Request& req, httplib::Response& res) {
               // The library puts the fields of a URL-encoded form into params, next to those from
               // the query.
               std::map<std::string, std::string> form(req.params.begin(), req.params.end());
               const DevState::WebPage page = m_state.webRegister(form, origin());
               res.status = page.status;
               if (!page.location.empty()) res.set_header("Location", page.location);
               res.set_content(page.html, "text/html; charset=utf-8");
           }));
    // The payment page of an order and its "Pay" button (a form post; a GET does the same
    // for scripts).
    s.Get("/pay", faultable([this](const httplib::Request& req, httplib::Response& res) {
              const auto [status, page] = m_state.paymentPage(req.get_param_value("order"));
              res.status = status;
              res.set_content(page, "text/html; charset=utf-8");
          }));
    auto settle = [this](const httplib::Request& req, httplib::Response& res) {
        const auto [status, page] = m_state.settlePayment(req.get_param_value("order"));
        res.status = status;
        res.set_content(page, "text/html; charset=utf-8");
    };
    s.Get("/pay/confirm", faultable(settle));
    s.Post("/pay/confirm", faultable(settle));
    // Pages the client opens in a browser.
    s.Get(R"(/(|download|group-buying|chat|apple/terms\.html|apple/privacy\.html|perks/.*|social/.*))",
          faultable([](const httplib::Request& req, httplib::Response& res) {
              res.set_content(
                  "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velunar</title></head>"
                  "<body><h1>Velunar development server</h1><p>Page "
                      + req.path + "</p></body></html>",
                  "text/html; charset=utf-8");
          }));
    // Anything else answers 404, unless a fault says otherwise (tests use made-up paths).
    s.Get(R"(.*)", faultable(notFound));
    // Methods other than GET and POST have no catch-all and are left to the library's own answer.
    s.Post(R"(.*)", faultable(notFound));
}

// Returns true when the fault has filled in the response, and false when the normal handler should
// go on, perhaps after a delay or with extra headers.
bool DevServer::applyFault(const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/__control/", 0) == 0) {
        return false;
    }
    std::optional<Fault> fault;
    {
        // The match is copied out so that the lock ends with this block: the delay must not hold
        // up other requests, and record takes the same mutex later.
        std::lock_guard lock(m_mutex);
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            // Paths are compared whole, without patterns. The first entry wins, so a "*" in front
            // hides a more specific fault behind it.
            if (it->path == req.path || it->path == "*") {
                fault = *it;
                // With times at 2, the first hit leaves 1 and the second reaches 0 and removes the
                // entry. Erasing invalidates the iterator, so the loop has to end right after.
                if (it->times > 0 && --it->times == 0) {
                    m_faults.erase(it);
                }
                break;
            }
        }
    }
    if (!fault) {
        return false;
    }
    if (fault->delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    }
    // Logs only a fault that answers by itself. After a pure delay the normal handler runs and
    // does its own logging, so a signed call would otherwise appear twice.
    if (fault->drop || fault->malformed || fault->body || fault->status) {
        // Faulted requests still show up in the log, with their parameters when readable.
        Json params;
        std::string state = "none";
        if (req.method == "POST" && !req.body.empty()) {
            Json body = Json::parse(req.body, nullptr, false);
            if (body.is_object() && body.contains("signature") && body["signature"].is_string()) {
                if (auto plain = m_crypto.decryptSignature(body["signature"].get<std::string>())) {
                    params = Json::parse(*plain, nullptr, false);
                    state = params.is_discarded() ? "invalid" : "ok";
                    if (params.is_discarded()) {
                        // A discarded value is not valid JSON, so null takes its place in the log.
                        params = nullptr;
                    }
                } else {
                    state = "invalid";
                }
            }
        }
        // The suffix marks faulted entries, for example "ok+fault". Here "ok" says the signature
        // decrypted to JSON; its shape is not tested on this path.
        record(req, params, state + "+fault");
    }
    // Set ahead of the branches, so a fault with nothing but headers adds them to the normal
    // answer.
    for (const auto& [k, v] : fault->headers) {
        res.set_header(k, v);
    }
    // When several kinds are set, drop comes first, then malformed, body and status. The first
    // three use the fault's status if given and 200 otherwise.
    if (fault->drop) {
        // Headers promise a body that never comes: the client sees the connection break.
        res.status = fault->status ? fault->status : 200;
        res.set_content_provider(1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
        return true;
    }
    if (fault->malformed) {
        res.status = fault->status ? fault->status : 200;
        // The array and the object are left open, so the client gets a success status with JSON it
        // cannot parse.
        res.set_content(R"({"code": 200, "msg": "ok", "data": [)", "application/json");
        return true;
    }
    if (fault->body) {
        res.status = fault->status ? fault->status : 200;
        res.set_content(*fault->body, fault->contentType);
        return true;
    }
    if (fault->status) {
        res.status = fault->status;
        res.set_content(DevState::fail(fault->status, "fault injected").dump(), "application/json");
        return true;
    }
    return false;  // a pure delay: answer normally
}

// Adds one entry to the log that the requests control returns. It locks m_mutex itself, so a
// caller must not hold it.
void DevServer::record(const httplib::Request& req, const Json& params, const std::string& signatureState) {
    Json headers = Json::object();
    for (const auto& [k, v] : req.headers) {
        // A repeated header keeps its first value, while a repeated query name below keeps its
        // last.
        if (!headers.contains(k)) {
            headers[k] = v;
        }
    }
    Json query = Json::object();
    for (const auto& [k, v] : req.params) {
        query[k] = v;
    }
    // Taken only now, as the objects above are local and need no lock.
    std::lock_guard lock(m_mutex);
    m_requests.push_back({{"method", req.method},
                          {"path", req.path},
                          {"target", req.target},  // path and query as sent, order kept
                          {"query", query},
                          {"headers", headers},
                          {"params", params},
                          {"signature", signatureState}});
}

// Decrypts and checks a signed request, logging it once on each path. On nullopt the error
// response is already filled in, so callers just return.
std::optional<Json> DevServer::verify(const httplib::Request& req, httplib::Response& res) {
    // An empty body becomes null and bad JSON a discarded value; neither is an object, so both are
    // reported as a missing signature.
    Json body = req.body.empty() ? Json() : Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("signature") || !body["signature"].is_string()) {
        record(req, nullptr, "missing");
        sendJson(res, DevState::fail(400, "signature missing"), 400);
        return std::nullopt;
    }
    auto plain = m_crypto.decryptSignature(body["signature"].get<std::string>());
    Json params = plain ? Json::parse(*plain, nullptr, false) : Json();
    // Both tests are needed: a failed decryption leaves params as null, which does not count as
    // discarded.
    if (!plain || params.is_discarded()) {
        record(req, nullptr, "invalid");
        sendJson(res, DevState::fail(400, "signature invalid"), 400);
        return std::nullopt;
    }
    if (!signatureShapeOk(params)) {
        record(req, params, "shape");
        sendJson(res, DevState::fail(400, "signature shape invalid"), 400);
        return std::nullopt;
    }
    record(req, params, "ok");
    return params;
}

void DevServer::catalogue(const httplib::Request& req, httplib::Response& res) {
    auto params = verify(req, res);
    if (!params) {
        return;
    }
    CallContext ctx;
    // An absent header reads as an empty string; nothing is refused here because of it.
    ctx.token = req.get_header_value("Authorization");
    ctx.deviceId = req.get_header_value("deviceId");
    ctx.model = req.get_header_value("model");
    ctx.systemVersion = req.get_header_value("systemVersion");
    ctx.origin = origin();
    ctx.webOrigin = webOrigin();
    // The path selects the call, and no result means that m_state does not know it. The two
    // origins are passed along because the real ports are known only after bind.
    auto result = m_state.call(req.path, *params, ctx);
    if (!result) {
        sendJson(res, DevState::fail(404, "no such call"), 404);
        return;
    }
    if (result->pragma) {
        res.set_header("pragma", *result->pragma);
    }
    sendJson(res, result->body, result->httpStatus);
}

void DevServer::bootstrap(const httplib::Request& req, httplib::Response& res) {
    // The parameters are not used, but the request must still carry a valid signature.
    if (!verify(req, res)) {
        return;
    }
    Json list;
    {
        std::lock_guard lock(m_mutex);
        // A list that was set is sent as it is, even when empty; only an unset one falls back to
        // this server's own address.
        list = m_domainList ? *m_domainList : Json::array({origin()});
    }
    Json body = DevState::ok();
    body["domain_list"] = list;
    sendJson(res, body);
}

void DevServer::rules(const httplib::Request& req, httplib::Response& res) {
    record(req, nullptr, "none");
    // The route pattern admits just "smart" and "global", so the file name below can take two
    // values. The file is read on each request, and an edited template shows without a restart.
    const std::string mode = req.matches[1];
    auto text = readFile(m_options.assetsDir + "/template_windows_" + mode + ".json");
    if (!text) {
        sendJson(res, DevState::fail(404, "no template"), 404);
        return;
    }
    res.set_content(*text, "application/json; charset=utf-8");
}

void DevServer::doh(const httplib::Request& req, httplib::Response& res) {
    record(req, nullptr, "none");
    const std::string name = trimDot(req.get_param_value("name"));
    const std::string type = req.get_param_value("type");
    if (name.empty()) {
        sendJson(res, Json{{"error", "name required"}}, 400);
        return;
    }
    std::optional<Json> custom;
    {
        std::lock_guard lock(m_mutex);
        // A reply stored for this exact resolver path comes before one stored for "*". For
        // /a/dns-query and "host.test", the pair with "/a/dns-query" is tried first.
        for (const auto& key : {std::make_pair(req.path, name), std::make_pair(std::string("*"), name)}) {
            if (auto it = m_dns.find(key); it != m_dns.end()) {
                custom = it->second;
                break;
            }
        }
    }
    Json reply;
    if (custom) {
        // Sent exactly as stored, so a test can shape a reply that dohAnswer would not build.
        reply = *custom;
    } else {
        // The suffix has 18 characters. Asking for more than 18 requires a label in front, so
        // "a.node.velunar.test" is known and ".node.velunar.test" is not, and it keeps the
        // subtraction from wrapping on short names.
        const bool known =
            name == "localhost" || (name.size() > 18 && name.substr(name.size() - 18) == ".node.velunar.test");
        // A query without a type counts as one for an A record.
        reply = dohAnswer(name, known && (type.empty() || type == "A" || type == "1")
                                    ? std::vector<std::string>{"127.0.0.1"}
                                    : std::vector<std::string>{});
    }
    res.set_content(reply.dump(), "application/dns-json");
}

// Picks the action by name and method. Branches with a reply of their own return; the rest fall
// through to the common "ok" at the end.
void DevServer::control(const httplib::Request& req, httplib::Response& res) {
    const std::string what = req.path.substr(std::string("/__control/").size());
    // An empty body stands for an empty object, so the value() calls below find their defaults
    // instead of throwing.
    Json body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        sendJson(res, Json{{"error", "body is not JSON"}}, 400);
        return;
    }
    if (what == "fault" && req.method == "POST") {
        std::lock_guard lock(m_mutex);
        m_faults.insert(m_faults.begin(), Fault::fromJson(body));  // newest wins
    } else if (what == "fault" && req.method == "DELETE") {
        std::lock_guard lock(m_mutex);
        m_faults.clear();
    } else if (what == "requests" && req.method == "GET") {
        const std::string path = req.get_param_value("path");
        Json list = Json::array();
        std::lock_guard lock(m_mutex);
        for (const auto& r : m_requests) {
            // An empty path lists everything; otherwise the comparison is exact.
            if (path.empty() || r["path"] == path) {
                list.push_back(r);
            }
        }
        sendJson(res, Json{{"requests", list}});
        return;
    } else if (what == "requests" && req.method == "DELETE") {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    } else if (what == "dns" && req.method == "POST") {
        const std::string resolver = body.value("resolver", std::string("*"));
        const std::string name = trimDot(body.value("name", std::string()));
        std::lock_guard lock(m_mutex);
        // Posting the same resolver and name again replaces the reply. The name went through
        // trimDot, as in doh, or the lookup would miss it.
        m_dns[{resolver, name}] = body.value("reply", Json::object());
    } else if (what == "domains" && req.method == "POST") {
        std::lock_guard lock(m_mutex);
        // A missing domain_list stores an empty array, which bootstrap then sends; reset brings
        // back the startup value.
        m_domainList = body.value("domain_list", Json::array());
    } else if (what == "user" && req.method == "POST") {
        if (!m_state.patchUser(body.value("username", std::string()), body.value("profile", Json::object()))) {
            sendJson(res, Json{{"error", "no such user"}}, 404);
            return;
        }
    } else if (what == "identity" && req.method == "POST") {
        if (!m_state.setIdentity(body)) {
            sendJson(res, Json{{"error", "no such user or bad field"}}, 404);
            return;
        }
    } else if (what == "token" && req.method == "POST") {
        const auto token = m_state.issueToken(body.value("username", std::string()));
        if (!token) {
            sendJson(res, Json{{"error", "no such user"}}, 404);
            return;
        }
        sendJson(res, Json{{"token", *token}});
        return;
    } else if (what == "codes" && req.method == "GET") {
        Json list = Json::array();
        for (const auto& row : m_state.codesFor(req.get_param_value("to"))) {
            list.push_back(row);
        }
        sendJson(res, Json{{"codes", list}});
        return;
    } else if (what == "display" && req.method == "POST") {
        m_state.patchDisplayConfig(body);
    } else if (what == "display" && req.method == "DELETE") {
        m_state.resetDisplayConfig();
    } else if (auto shop = m_state.shopControl(what, req.method, body)) {
        // An empty result means the name is not a shop call, and the chain goes on to rewards.
        // "reset" passes through both on its way to its own branch, so neither may claim it.
        sendJson(res, *shop, shop->contains("error") ? 400 : 200);
        return;
    } else if (auto rewards = m_state.rewardsControl(what, req.method, body)) {
        sendJson(res, *rewards, rewards->contains("error") ? 400 : 200);
        return;
    } else if (what == "reset" && req.method == "POST") {
        // The m_state resets come before the lock, which covers just the members changed below.
        m_state.resetShop();
        m_state.resetRewards();
        m_state.resetDisplayConfig();
        std::lock_guard lock(m_mutex);
        // This also drops faults given at startup, whereas the domain list returns to its startup
        // value.
        m_faults.clear();
        m_requests.clear();
        m_dns.clear();
        m_domainList = m_options.domainList;
    } else {
        sendJson(res, Json{{"error", "unknown control"}}, 404);
        return;
    }
    sendJson(res, Json{{"ok", true}});
}

}  // namespace devserver
