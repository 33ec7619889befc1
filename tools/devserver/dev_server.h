#pragma once
// HTTP(S) front of the stand-in service: the catalogue with signature checks, the bootstrap,
// rule templates, a DNS-over-HTTPS JSON endpoint, web pages for links, and the test controls
// under /__control/ (faults per path, request log, DNS answers, bootstrap list, users, codes).

#include "dev_crypto.h"
#include "dev_state.h"

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace devserver {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 18080;  // 0 picks a free port
    bool tls = false;
    std::string certFile;  // PEM chain for TLS
    std::string keyFile;
    std::string rsaKeyFile;  // private key matching the client's public key
    std::string dbPath = ":memory:";
    std::string assetsDir;            // folder with template_windows_*.json
    std::vector<std::string> faults;  // JSON objects, as for POST /__control/fault
    std::optional<Json> domainList;   // bootstrap answer; default: this server's origin
    // A second listener, HTTPS with certFile/keyFile, for the pages a browser opens from the
    // client's https links (registration); -1 none, 0 a free port.
    int webTlsPort = -1;
};

// One switch on one path: answer with a status/body, delay, break the JSON, or drop.
struct Fault {
    std::string path;
    int status = 0;  // 0 = leave the status alone
    int delayMs = 0;
    bool malformed = false;
    bool drop = false;
    int times = -1;  // how many requests it applies to; -1 = until cleared
    std::optional<std::string> body;
    std::string contentType = "application/json";
    std::map<std::string, std::string> headers;

    static Fault fromJson(const Json& j);
};

class DevServer final {
public:
    explicit DevServer(ServerOptions options);
    ~DevServer();

    // Binds the listening socket(s); returns the port of the main one.
    int bind();
    void run();
    void stop();
    std::string origin() const;
    // The HTTPS origin of the web listener, or origin() when there is none.
    std::string webOrigin() const;

private:
    void routes(httplib::Server& s);
    bool applyFault(const httplib::Request& req, httplib::Response& res);
    void catalogue(const httplib::Request& req, httplib::Response& res);
    void bootstrap(const httplib::Request& req, httplib::Response& res);
    void rules(const httplib::Request& req, httplib::Response& res);
    void doh(const httplib::Request& req, httplib::Response& res);
    void control(const httplib::Request& req, httplib::Response& res);
    // Decrypts and shape-checks "signature"; logs the request. Returns the parameters or
    // writes a 400 reply and returns nullopt.
    std::optional<Json> verify(const httplib::Request& req, httplib::Response& res);
    void record(const httplib::Request& req, const Json& params, const std::string& signatureState);

    ServerOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<httplib::Server> m_webServer;
    int m_webPort = 0;
    DevCrypto m_crypto;
    DevState m_state;
    int m_port = 0;

    std::mutex m_mutex;  // guards everything below
    std::vector<Fault> m_faults;
    std::vector<Json> m_requests;
    std::map<std::pair<std::string, std::string>, Json> m_dns;  // (resolver path or "*", name) -> reply
    std::optional<Json> m_domainList;
};

}  // namespace devserver
