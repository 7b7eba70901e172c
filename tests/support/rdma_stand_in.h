/* A stand-in for the RDMA connection manager and verbs libraries, handed out
   by the loader's seam under both names: identifiers paired by port in one
   process, pipes as event and completion channels, queue pairs copying
   blocks into the peer's posted receives. It proves the transport's shape,
   not a fabric. One at a time; on its end the library's RDMA context is
   rebuilt with the start-up values, so no binding outlives it. */
#ifndef ZIZ_TESTS_SUPPORT_RDMA_STAND_IN_H
#define ZIZ_TESTS_SUPPORT_RDMA_STAND_IN_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace ziz_test {

struct RdmaStats {
    int accepted = 0;           /* requests accepted by a listener side */
    int disconnects = 0;        /* rdma_disconnect calls that ended a connection */
    int live_ids = 0;           /* identifiers not destroyed, listeners included */
    int live_qps = 0;
    int live_mrs = 0;
    int live_cqs = 0;
    int live_channels = 0;      /* completion and event channels */
    long sends = 0;             /* send work requests posted */
    long signalled = 0;         /* of them, marked for a completion */
    std::vector<uint32_t> blocks;  /* lengths of the blocks sent, in order */
};

class RdmaStandIn {
public:
    RdmaStandIn();
    ~RdmaStandIn();
    RdmaStandIn(const RdmaStandIn&) = delete;
    RdmaStandIn& operator=(const RdmaStandIn&) = delete;

    /* The library lacks this entry point. */
    void drop(const std::string& name);
    /* Both libraries are missing. */
    void make_absent();
    /* From now on every immediate announces this length. */
    void announce_length(uint32_t n);
    /* The next address resolution lands on a second adapter. */
    void next_on_other_device();
    /* Every event channel becomes readable with nothing in it, so that a
       thread asked to stop sees it without waiting out its poll. */
    void wake_channels();
    RdmaStats stats() const;
    /* Names the library asked the loader for, and how often it closed one. */
    std::vector<std::string> opened() const;
    int closes() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ziz_test

#endif
