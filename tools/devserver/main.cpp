// velunar_devserver: a local stand-in for the Velunar backend. See README.md.

#include "default_paths.h"
#include "dev_server.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

void usage() {
    std::cerr << "usage: velunar_devserver [--host H] [--port N|0] [--tls] [--cert PEM --key PEM]\n"
                 "                         [--rsa-key PEM] [--db FILE] [--assets DIR]\n"
                 "                         [--domain-list JSON-ARRAY] [--fault JSON]... [--web-tls-port N|0]\n";
}

}  // namespace

// Built-in defaults are filled in first, so a flag only replaces what it names. Exit codes: 2 for
// a bad command line or a refused host, 1 for an exception from constructing, binding or running
// the server, 0 otherwise.
int main(int argc, char** argv) {
    devserver::ServerOptions options;
    const std::string keys = devserver::defaultKeysDir();
    options.rsaKeyFile = keys + "/dev_rsa_private.pem";
    options.certFile = keys + "/server.pem";
    options.keyFile = keys + "/server.key";
    options.assetsDir = devserver::defaultAssetsDir();

    // Arguments apply from left to right, so the last of a repeated option wins, except that each
    // --fault adds another entry.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the option's value and moves the shared index past it: with "--port 0" at
        // positions 1 and 2, i becomes 2 here and the loop goes on at 3. The value is not
        // inspected, so "--host --tls" makes "--tls" the host.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--host") {
            options.host = next();
        } else if (arg == "--port") {
            options.port = std::stoi(next());
        } else if (arg == "--tls") {
            options.tls = true;
        } else if (arg == "--cert") {
            options.certFile = next();
        } else if (arg == "--key") {
            options.keyFile = next();
        } else if (arg == "--rsa-key") {
            options.rsaKeyFile = next();
        } else if (arg == "--db") {
            options.dbPath = next();
        } else if (arg == "--assets") {
            options.assetsDir = next();
        } else if (arg == "--domain-list") {
            options.domainList = devserver::Json::parse(next());
        } else if (arg == "--web-tls-port") {
            options.webTlsPort = std::stoi(next());
        } else if (arg == "--fault") {
            options.faults.push_back(next());
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            usage();
            return 2;
        }
    }
    if (options.host != "127.0.0.1" && options.host != "localhost" && options.host != "::1") {
        std::cerr << "velunar_devserver: refusing to listen beyond loopback\n";
        return 2;
    }

    try {
        // bind() comes before the output because the printed port is its result, not the requested
        // number.
        devserver::DevServer server(options);
        const int port = server.bind();
        // First line: the port, then the origin; tests and scripts read it.
        // With a web listener, a second line: "web <https origin>". One write, so a reader
        // that stops after the first line never leaves the second to a closed pipe.
        std::string lines = std::to_string(port) + " " + server.origin() + "\n";
        // Zero counts as a requested web listener; only a negative port leaves the second line
        // out.
        if (options.webTlsPort >= 0) lines += "web " + server.webOrigin() + "\n";
        std::fputs(lines.c_str(), stdout);
        // Output to a pipe is usually buffered, so without this flush a waiting script might not
        // see the port while run() is busy.
        std::fflush(stdout);
        server.run();
    } catch (const std::exception& e) {
        std::cerr << "velunar_devserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
