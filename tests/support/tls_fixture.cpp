/* Certificates for the TLS tests from the openssl command line, made once
   per program into a folder that lives until the program ends. */
#include "tls_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "command.h"
#include "test_paths.h"

namespace ziz_test {

namespace {

std::string make_certs()
{
    char pattern[] = "/tmp/ziz_tls_XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return {};
    const std::string dir = pattern;
    run_command("sh '" ZIZ_SOURCE_ROOT "/tests/support/tls_certs.sh' '" + dir + "' >/dev/null 2>&1");
    struct stat st {};
    if (stat((dir + "/client-key-enc.pem").c_str(), &st) != 0)
        return {};
    return dir;
}

void remove_certs(const std::string& dir)
{
    if (!dir.empty())
        run_command("rm -rf '" + dir + "'");
}

/* The channel refuses a certificate folder, the folder that holds it and
   files that group or others may write: whatever the umask, they are
   made writable by the owner alone. */
void owner_writes_only(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        chmod(path.c_str(), st.st_mode & 07755);
}

}  // namespace

const std::string& tls_cert_dir()
{
    static const std::string dir = make_certs();
    static const struct Cleanup {
        ~Cleanup() { remove_certs(dir); }
    } cleanup;
    if (dir.empty())
        ADD_FAILURE() << "the openssl command line could not make the test certificates";
    return dir;
}

void tls_folder(const std::string& folder,
                const std::vector<std::pair<std::string, std::string>>& files)
{
    run_command("mkdir -p '" + folder + "'");
    owner_writes_only(folder);
    owner_writes_only(folder + "/..");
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
