/*
 * Runs the devserver as a child process and drives it over HTTP. start() forks the binary with its
 * stdout on a pipe and reads the port and origins it prints; the control calls then go to that
 * origin, so they need a successful start() first. Most of them are thin wrappers that pass a JSON
 * body to control(), while requests() and codes() unpack a list from its reply. m_pid tells
 * whether there is a child to end: start() and the destructor both go through stop(), so one
 * object has at most one server.
 */
#include "tests/support/build_paths.h"
#include "tests/support/devserver_process.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

DevServerProcess::DevServerProcess() : DevServerProcess(Options{}) {}

DevServerProcess::DevServerProcess(Options options) : m_options(std::move(options)) {}

DevServerProcess::~DevServerProcess() {
    stop();
}

std::string DevServerProcess::keysDir() {
    return buildpaths::devserverKeys();
}

std::string DevServerProcess::testCaPath() {
    return keysDir() + "/test_ca.pem";
}

std::string DevServerProcess::publicKeyPath() {
    return keysDir() + "/dev_rsa_public.pem";
}

std::string DevServerProcess::binaryPath() {
    return buildpaths::devserverBin();
}

bool DevServerProcess::start(std::string* error) {
    stop();
    int fds[2];
    if (pipe(fds) != 0) {
        if (error) {
            *error = std::strerror(errno);
        }
        return false;
    }
    // No port is fixed here; the server reports the one it got on its first output line, read
    // below.
    std::vector<std::string> args = {binaryPath(), "--port", "0"};
    if (m_options.tls) {
        args.push_back("--tls");
    }
    if (m_options.webTls) {
        args.insert(args.end(), {"--web-tls-port", "0"});
    }
    args.insert(args.end(), m_options.args.begin(), m_options.args.end());
    // argv points into the strings of args, so args must be complete by now: a later push_back
    // could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // The signal is tied to the thread that forked, so start() belongs on a thread that lives
        // as long as the server is needed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        // execv returns only when it failed. _exit ends the child without running the exit
        // handlers or flushing the stdio buffers it inherited from the test.
        _exit(127);
    }
    // With the parent's write end closed, the child holds the last one, so a child that dies early
    // gives end of file at once instead of a full poll timeout.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        if (error) {
            *error = "fork failed";
        }
        return false;
    }
    m_pid = pid;

    // First line: "<port> <origin>"; with the web listener a second: "web <origin>".
    std::string line;
    char c;
    pollfd pfd{fds[0], POLLIN, 0};
    const long lines = m_options.webTls ? 2 : 1;
    // Reads one byte at a time until the expected line ends have arrived. The ten seconds apply to
    // each byte, not to the whole wait; a timeout or end of file leaves a partial text for the
    // checks below.
    while (std::count(line.begin(), line.end(), '\n') < lines) {
        if (poll(&pfd, 1, 10000) <= 0 || read(fds[0], &c, 1) != 1) {
            break;
        }
        line.push_back(c);
    }
    close(fds[0]);  // later output goes nowhere; the server never blocks on it (SIGPIPE aside)
    const auto space = line.find(' ');
    if (space == std::string::npos) {
        if (error) {
            *error = "devserver did not report its port: " + line;
        }
        stop();
        return false;
    }
    m_port = std::stoi(line.substr(0, space));
    const auto firstEnd = line.find('\n');
    m_origin = line.substr(space + 1, firstEnd == std::string::npos ? std::string::npos : firstEnd - space - 1);
    m_webOrigin.clear();
    // The second line counts only with its "web " prefix; the 5 skips the line end and those four
    // characters. Otherwise m_webOrigin stays empty and webOrigin() falls back to origin().
    if (m_options.webTls && firstEnd != std::string::npos && line.compare(firstEnd + 1, 4, "web ") == 0) {
        m_webOrigin = line.substr(firstEnd + 5);
    }
    for (std::string* s : {&m_origin, &m_webOrigin}) {
        while (!s->empty() && (s->back() == '\n' || s->back() == '\r')) {
            s->pop_back();
        }
    }
    return true;
}

void DevServerProcess::stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Waits without a limit until the child has ended and is reaped, so no zombie stays
        // behind. The -1 then turns a second stop() into a no-op.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

DevServerProcess::Json DevServerProcess::control(const std::string& method, const std::string& path, const Json& body) {
    std::unique_ptr<httplib::Client> client;
    client = std::make_unique<httplib::Client>(m_origin);
    if (m_options.tls) {
        client->set_ca_cert_path(testCaPath().c_str());
        client->enable_server_certificate_verification(true);
    }
    client->set_connection_timeout(5);
    client->set_read_timeout(10);
    const std::string full = "/__control/" + path;
    // Any method other than GET and DELETE is sent as a POST, and only a POST carries the body.
    httplib::Result res = method == "GET"      ? client->Get(full)
                          : method == "DELETE" ? client->Delete(full)
                                               : client->Post(full, body.dump(), "application/json");
    if (!res || res->status != 200) {
        return Json();
    }
    // With exceptions off, a reply that is not JSON becomes a discarded value. Neither that nor
    // the null above is an object, so requests() and codes() return an empty list for both.
    return Json::parse(res->body, nullptr, false);
}

void DevServerProcess::setFault(const Json& fault) {
    control("POST", "fault", fault);
}

void DevServerProcess::clearFaults() {
    control("DELETE", "fault");
}

std::vector<DevServerProcess::Json> DevServerProcess::requests(const std::string& path) {
    std::string query = "requests";
    if (!path.empty()) {
        // Encoding keeps a '&' or '=' within the path from being read as another parameter.
        query += "?path=" + httplib::detail::encode_query_param(path);
    }
    Json reply = control("GET", query);
    std::vector<Json> out;
    if (reply.is_object() && reply["requests"].is_array()) {
        for (const auto& r : reply["requests"]) {
            out.push_back(r);
        }
    }
    return out;
}

void DevServerProcess::clearRequests() {
    control("DELETE", "requests");
}

void DevServerProcess::setDns(const std::string& resolverPath, const std::string& name, const Json& reply) {
    control("POST", "dns", Json{{"resolver", resolverPath}, {"name", name}, {"reply", reply}});
}

void DevServerProcess::setDomainList(const Json& list) {
    control("POST", "domains", Json{{"domain_list", list}});
}

void DevServerProcess::patchUser(const std::string& username, const Json& profile) {
    control("POST", "user", Json{{"username", username}, {"profile", profile}});
}

std::vector<DevServerProcess::Json> DevServerProcess::codes(const std::string& to) {
    Json reply = control("GET", "codes?to=" + httplib::detail::encode_query_param(to));
    std::vector<Json> out;
    if (reply.is_object() && reply["codes"].is_array()) {
        for (const auto& r : reply["codes"]) {
            out.push_back(r);
        }
    }
    return out;
}

void DevServerProcess::reset() {
    control("POST", "reset");
}
