#pragma once
// Certificates for the tests' https hosts on loopback.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace wexhollow::test {

// A test CA and two certificates signed by it, made by the openssl command
// line in a temporary folder: "host" for localhost and 127.0.0.1, "stranger"
// for another name only.
class TestCertificates {
public:
    TestCertificates() {
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::string script = "cd '" + folder_.path().string() + "' && openssl req -x509" + ec +
                             " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Wexhollow Test CA'"
                             " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign";
        for (const char* name : {"host", "stranger"}) {
            const std::string n = name;
            write_file(folder_ / (n + ".ext"),
                       std::string("subjectAltName=") +
                           (n == "host" ? "DNS:localhost,IP:127.0.0.1" : "DNS:stranger.example") +
                           "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                           "extendedKeyUsage=serverAuth\n");
            script += " && openssl req" + ec + " -keyout " + n + ".key -out " + n + ".csr -subj /CN=" + n +
                      " && openssl x509 -req -in " + n + ".csr -CA ca.crt -CAkey ca.key -CAcreateserial -out " + n +
                      ".crt -days 2 -extfile " + n + ".ext";
        }
        ok_ = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    }
    bool ok() const { return ok_; }
    std::filesystem::path ca() const { return folder_ / "ca.crt"; }
    std::filesystem::path cert(const std::string& name = "host") const { return folder_ / (name + ".crt"); }
    std::filesystem::path key(const std::string& name = "host") const { return folder_ / (name + ".key"); }

private:
    TempDir folder_;
    bool ok_ = false;
};

}  // namespace wexhollow::test
