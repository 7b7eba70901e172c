/* Certificates for the TLS tests from the openssl command line, made once
   per program into a temporary folder (under $TMPDIR as the tests' others
   are) that lives until the program ends. */
#include "tls_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "command.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace ziz_test {

namespace {

/* The certificates made into the folder; "" when they could not be. */
std::string make_certs(const std::string& dir)
{
    run_command("sh '" ZIZ_SOURCE_ROOT "/tests/support/tls_certs.sh' '" + dir + "' >/dev/null 2>&1");
    struct stat st {};
    if (stat((dir + "/client-key-enc.pem").c_str(), &st) != 0)
        return {};
    return dir;
}

/* The channel refuses a certificate folder and files that group or others
   may write, and a folder that holds one unless it is sticky: whatever the
   umask, they are made writable by the owner alone. A sticky holder (/tmp,
   or a test's shared working folder) passes as it is and is left so. */
void owner_writes_only(const std::string& path, bool sticky_passes = false)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || (sticky_passes && (st.st_mode & S_ISVTX) != 0))
        return;
    chmod(path.c_str(), st.st_mode & 07755);
}

}  // namespace

const std::string& tls_cert_dir()
{
    // Where the tests' other temporary folders go, removed at exit.
    static const TempDir made;
    static const std::string dir = make_certs(made.path());
    if (dir.empty())
        ADD_FAILURE() << "the openssl command line could not make the test certificates";
    return dir;
}

void tls_folder(const std::string& folder,
                const std::vector<std::pair<std::string, std::string>>& files)
{
    run_command("mkdir -p '" + folder + "'");
    owner_writes_only(folder);
    owner_writes_only(folder + "/..", true);
    for (const auto& [from, to] : files) {
        {
            std::ifstream in(tls_cert_dir() + "/" + from, std::ios::binary);
            std::ofstream out(folder + "/" + to, std::ios::binary | std::ios::trunc);
            ASSERT_TRUE(in && out) << from << " -> " << folder << "/" << to;
            out << in.rdbuf();
        }
        owner_writes_only(folder + "/" + to);
    }
}

void tls_client_folder(const std::string& folder, const std::string& cert, const std::string& key,
                       const std::string& ca)
{
    tls_folder(folder, {{ca, "ca-cert.pem"}, {cert, "client-cert.pem"}, {key, "client-key.pem"}});
}

void tls_server_folder(const std::string& folder, const std::string& cert)
{
    tls_folder(folder + "/server_ssl", {{"ca-cert.pem", "ca-cert.pem"},
                                        {cert, "server-cert.pem"},
                                        {"server-key.pem", "server-key.pem"}});
}

}  // namespace ziz_test
