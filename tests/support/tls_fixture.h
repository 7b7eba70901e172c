/* The certificates of the TLS tests, made once per test program by the
   openssl command line (tls_certs.sh), and folders laid out the way the
   channel looks for its files. */
#ifndef ZIZ_TESTS_SUPPORT_TLS_FIXTURE_H
#define ZIZ_TESTS_SUPPORT_TLS_FIXTURE_H

#include <string>
#include <utility>
#include <vector>

namespace ziz_test {

/* The folder of the made certificates, under $TMPDIR (else /tmp); the test
   fails when they could not be made. */
const std::string& tls_cert_dir();

/* Creates folder (and its parents) and copies made files into it: pairs of
   (made file, name in the folder). The folder, the files and the folder
   that holds it (unless that one is sticky) are writable by their owner
   alone, as the channel wants them. */
void tls_folder(const std::string& folder,
                const std::vector<std::pair<std::string, std::string>>& files);

/* A client folder: the CA, the certificate and the key under the names the
   TLS client looks for. */
void tls_client_folder(const std::string& folder, const std::string& cert,
                       const std::string& key = "client-key.pem",
                       const std::string& ca = "ca-cert.pem");
/* folder/server_ssl with the server certificate given. */
void tls_server_folder(const std::string& folder, const std::string& cert = "server-cert.pem");

}  // namespace ziz_test

#endif
