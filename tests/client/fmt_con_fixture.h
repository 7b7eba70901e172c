/* A connection record with only what the settings, format and conversion
   context calls read: the format lock, five empty holders, the separators,
   the code pages and a primary session. The handle layer's own set-up is
   not involved, so these tests see only the calls under test. */
#ifndef ZIZ_TESTS_CLIENT_FMT_CON_FIXTURE_H
#define ZIZ_TESTS_CLIENT_FMT_CON_FIXTURE_H

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"

namespace ziz_test {

class FmtCon {
public:
    FmtCon()
        : con_(static_cast<zpi_con*>(std::calloc(1, sizeof(zpi_con)))),
          env_(static_cast<zpi_env*>(std::calloc(1, sizeof(zpi_env)))),
          primary_(static_cast<zpi_con_svr*>(std::calloc(1, sizeof(zpi_con_svr))))
    {
        env_->lang_id = 1;
        env_->local_code = PG_UTF8;
        env_->login_hdr_value = 1;
        con_->env = env_;
        con_->primary = primary_;
        primary_->key.port = ZPI_DEFAULT_PORT;
        con_->cnvt_info.client_code = PG_UTF8;
        con_->cnvt_info.lang_id = 1;
        con_->cnvt_info.dfm_lang_id = 1;
        std::memcpy(con_->separators, ".,", 3);
        for (zpi_dtfmt& holder : con_->dtfmts)
            zpi_init_dtfmt(&holder);
        zpi_init_rw_lock(&con_->fmt_lock);
    }
    ~FmtCon()
    {
        for (zpi_dtfmt& holder : con_->dtfmts)
            zpi_deinit_dtfmt(&holder);
        zpi_deinit_rw_lock(&con_->fmt_lock);
        std::free(primary_);
        std::free(env_);
        std::free(con_);
    }
    FmtCon(const FmtCon&) = delete;
    FmtCon& operator=(const FmtCon&) = delete;

    zpi_con* operator->() const { return con_; }
    zpi_con* get() const { return con_; }
    zpi_env* env() const { return env_; }

private:
    zpi_con* con_;
    zpi_env* env_;
    zpi_con_svr* primary_;
};

}  // namespace ziz_test

#endif
