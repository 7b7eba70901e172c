/* The SQL lexer on arbitrary text: the first byte picks the escape option,
   the double-quote mode and the back-quote option, the rest (to its first
   NUL) is the text, held in a buffer of exactly its size. A scan that
   succeeds counts as constants exactly the words of types 1 to 5, links
   its words both ways with the right count, and gives back a text no
   longer than the input (normalisations only shorten); the exported front
   end agrees with it on success or failure. */
#include <cstring>
#include <memory>
#include <vector>

#include "base/code_page_ids.h"
#include "fuzz_check.h"
#include "statement/clex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t opts = data[0];
    const char* body = reinterpret_cast<const char*>(data + 1);
    const size_t len = strnlen(body, size - 1);
    std::unique_ptr<char[]> text(new char[len + 1]);
    std::memcpy(text.get(), body, len);
    text[len] = '\0';

    alignas(16) static char stack[8192];
    mem_heap* heap = clex_mem_heap_create_fast(nullptr, sizeof(stack), stack);
    FUZZ_CHECK(heap != nullptr);
    sqlword_lst* lst = nullptr;
    uint32_t consts = 0;
    const int32_t ok = clex_get_word_lst_low(nullptr, heap, text.get(), opts & 1, PG_UTF8,
                                             (opts >> 2) & 1, (opts >> 1) & 1, &lst, &consts);
    FUZZ_CHECK(ok == 0 || ok == 1);
    if (ok == 1) {
        uint32_t count = 0;
        uint32_t typed = 0;
        size_t total = 0;
        const sqlword* prev = nullptr;
        for (const sqlword* w = lst->first; w != nullptr; w = w->next) {
            FUZZ_CHECK(w->prev == prev);
            FUZZ_CHECK(w->type <= CLEX_COMMENT);
            FUZZ_CHECK(w->text[w->len] == '\0');
            typed += w->type >= CLEX_INT && w->type <= CLEX_STR;
            total += w->len;
            prev = w;
            count++;
        }
        FUZZ_CHECK(prev == lst->last);
        FUZZ_CHECK(count == lst->count);
        FUZZ_CHECK(typed == consts);
        /* Back-quoted names double their embedded double quotes. */
        if ((opts & 4) == 0) {
            FUZZ_CHECK(total <= len);
            std::vector<char> back(len + 1);
            FUZZ_CHECK(clex_get_sql_by_word_lst(lst, back.data()) == 1);
            FUZZ_CHECK(std::strlen(back.data()) <= total);
        }
    }
    if ((opts & 7) == 0) {
        int32_t comment = 0, err = 0, str = 0, ident = 0;
        sqlword_lst* partial =
            clex_get_word_lst_ex2(nullptr, heap, text.get(), &comment, &err, 1, &str, &ident);
        FUZZ_CHECK(partial != nullptr);
        FUZZ_CHECK(err == (ok == 1 ? 0 : 1));
        FUZZ_CHECK(comment + str + ident <= err);
        if (ok == 1)
            FUZZ_CHECK(partial->count == lst->count);
    }
    clex_mem_heap_free(nullptr, heap);
    return 0;
}
