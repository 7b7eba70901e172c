/* What the service-file reader and its table of settings share: texts
   compared without regard to case, the memory they allocate from, and the
   look-up aids of one parse (indexes over the service list, the remap lists
   and the reconnect codes of the record being filled), so that no line
   walks a list and a parse stays linear in the length of the file. C++ only. */
#ifndef ZIZ_CLIENT_SVC_CONF_PARSE_H
#define ZIZ_CLIENT_SVC_CONF_PARSE_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "client/svc_conf.h"
#include "common/ci_names.h"

namespace ziz_conf {

using Text = std::string_view;

/* The client memory manager, for everything the reader allocates. */
void* alloc(size_t size);
void release(void* block);

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
using ziz_names::iequal;
using ziz_names::lower;

constexpr Text trim(Text t)
{
    while (!t.empty() && is_blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && is_blank(t.back()))
        t.remove_suffix(1);
    return t;
}

/* A text given by pointer and length; NULL is the empty text. */
inline Text view(const char* p, uint32_t length) { return p == nullptr ? Text() : Text(p, length); }

/* What an index files each kind of entry under. Codes are never 0, so 0
   marks a free slot as a null pointer does. */
inline Text index_key(const conf_svc_node* n) { return n->name; }
inline Text index_key(const conf_remap_obj* o) { return o->from; }
inline int32_t index_key(int32_t code) { return code; }

inline uint64_t index_hash(Text t)
{
    uint64_t h = 14695981039346656037ull; // FNV-1a over the folded bytes
    for (char c : t)
        h = (h ^ static_cast<unsigned char>(lower(c))) * 1099511628211ull;
    return h ^ (h >> 29);
}
inline uint64_t index_hash(int32_t code)
{
    uint64_t h = static_cast<uint32_t>(code) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}
inline bool index_same(Text a, Text b) { return iequal(a, b); }
inline bool index_same(int32_t a, int32_t b) { return a == b; }

/* A linear-probing set of entries that live elsewhere, one per key. Its
   first slots are inline, so that a small file allocates nothing for it;
   when a bigger table cannot be allocated it becomes unusable. */
template <typename Entry> class Index {
public:
    using Key = decltype(index_key(Entry{}));

    Index() { clear(); }
    ~Index() { drop(); }
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    /* False after a table could not be allocated: it knows nothing then. */
    bool usable() const { return slots_ != nullptr; }
    uint32_t size() const { return used_; }

    /* The entry filed under key, or Entry{} when there is none. */
    Entry find(Key key) const
    {
        if (!usable())
            return Entry{};
        for (uint32_t i = start(key);; i = (i + 1) & mask_) {
            if (slots_[i] == Entry{} || index_same(index_key(slots_[i]), key))
                return slots_[i];
        }
    }

    /* Files e, in place of the entry of the same key if there is one. */
    void put(Entry e)
    {
        if (!usable())
            return;
        const Key key = index_key(e);
        uint32_t i = start(key);
        while (slots_[i] != Entry{} && !index_same(index_key(slots_[i]), key))
            i = (i + 1) & mask_;
        if (slots_[i] == Entry{})
            used_++;
        slots_[i] = e;
        if (used_ * 2 > mask_)
            grow();
    }

    void clear()
    {
        drop();
        slots_ = inline_;
        mask_ = kInline - 1;
        used_ = 0;
        for (Entry& s : inline_)
            s = Entry{};
    }

private:
    static constexpr uint32_t kInline = 32;

    uint32_t start(Key key) const { return static_cast<uint32_t>(index_hash(key)) & mask_; }

    void drop()
    {
        if (slots_ != nullptr && slots_ != inline_)
            release(slots_);
        slots_ = nullptr;
        used_ = 0;
    }

    void grow()
    {
        const uint64_t bigger = (uint64_t{mask_} + 1) * 2;
        auto* table = bigger > (uint64_t{1} << 31)
            ? nullptr
            : static_cast<Entry*>(alloc(bigger * sizeof(Entry)));
        if (table == nullptr) {
            drop();
            return;
        }
        for (uint64_t i = 0; i < bigger; i++)
            table[i] = Entry{};
        Entry* old = slots_;
        const uint32_t old_size = mask_ + 1;
        slots_ = table;
        mask_ = static_cast<uint32_t>(bigger - 1);
        for (uint32_t i = 0; i < old_size; i++) {
            if (old[i] != Entry{}) {
                uint32_t j = start(index_key(old[i]));
                while (table[j] != Entry{})
                    j = (j + 1) & mask_;
                table[j] = old[i];
            }
        }
        if (old != inline_)
            release(old);
    }

    Entry inline_[kInline];
    Entry* slots_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t used_ = 0;
};

/* The indexes of one parse. Each is bound to the list or record it covers
   and trusted only while its size equals that list's count: every change
   the parse makes goes through the index too, so a difference means a
   change made without it (a record cleared, a node lost to a failed
   allocation), and the index is rebuilt from the list. NULL answers mean
   "walk the list". */
class ParseAids {
public:
    Index<conf_svc_node*>* services_of(conf_global_conf* conf);
    Index<int32_t>* codes_of(const conf_svc_conf* record);
    Index<conf_remap_obj*>* remaps_of(const conf_remap_lst* list);

private:
    template <typename Entry> struct Bound {
        const void* owner = nullptr;
        Index<Entry> index;
    };
    Bound<conf_svc_node*> services_;
    Bound<int32_t> codes_;
    Bound<conf_remap_obj*> remaps_[2]; // ADDRESS_REMAP and USER_REMAP alternate freely
    uint32_t next_remap_ = 0;
};

} // namespace ziz_conf

#endif
