#pragma once
// Starts tools/devserver on a free loopback port for a test and talks to its controls.
//
//   DevServerProcess server;              // or DevServerProcess({.tls = true})
//   ASSERT_TRUE(server.start());
//   server.origin();                      // "http://127.0.0.1:PORT"
//   server.setFault({{"path", "/v4/api/system/system_node"}, {"status", 503}, {"times", 1}});
//   server.requests("/v4/api/system/system_node");   // what the server received, params decrypted
//
// The process is stopped by stop() or the destructor.

#include <nlohmann/json.hpp>

#include <string>
#include <sys/types.h>
#include <vector>

class DevServerProcess final {
public:
    using Json = nlohmann::ordered_json;

    struct Options {
        bool tls = false;               // HTTPS with the test authority's certificate
        bool webTls = false;            // a second, HTTPS listener for the browser pages
        std::vector<std::string> args;  // extra command-line arguments
    };

    DevServerProcess();
    explicit DevServerProcess(Options options);
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    bool start(std::string* error = nullptr);
    void stop();
    bool running() const { return m_pid > 0; }

    int port() const { return m_port; }
    const std::string& origin() const { return m_origin; }
    // The web listener's https origin (webTls), else origin().
    const std::string& webOrigin() const { return m_webOrigin.empty() ? m_origin : m_webOrigin; }

    // Paths of the committed development keys.
    static std::string keysDir();
    static std::string testCaPath();     // the test certificate authority (PEM)
    static std::string publicKeyPath();  // RSA public key matching the server's private key
    static std::string binaryPath();

    // Controls (see tools/devserver/README.md). Each returns the reply body, null on failure.
    Json control(const std::string& method, const std::string& path, const Json& body = Json::object());
    void setFault(const Json& fault);
    void clearFaults();
    std::vector<Json> requests(const std::string& path = {});
    void clearRequests();
    void setDns(const std::string& resolverPath, const std::string& name, const Json& reply);
    void setDomainList(const Json& list);
    void patchUser(const std::string& username, const Json& profile);
    std::vector<Json> codes(const std::string& to);
    void reset();

private:
    Options m_options;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_origin;
    std::string m_webOrigin;
};
