/* The process-wide word dictionary of word-dictionary text: the 597 words
   of the TPC-H data generator's vocabulary, their codes (1 to 239, then
   256 on, the one-byte codes 240 to 255 being markers), a chained hash
   table by their first four letters and an array by code. Built once at
   start-up before readers run, then read without locks. */
#include "batch/dta_cpr.h"

#include <cctype>
#include <cstring>

#include "common/hash_table.h"
#include "os/mem_heap.h"

extern "C" {

// Gives words two ways in to one set of records: from code to text through dta_cpr_words_array,
// which the text decoder uses, and from text to code through a hash table. dta_cpr_words_create
// hands out codes by position in this list, so the order is part of the stored format: moving,
// inserting or dropping an entry shifts the codes after it, and stored text would expand to other
// words. The array, the code counter and g_dict are shared, so creating or freeing must not
// overlap with lookups.
const char* const dta_cpr_tpch_strs[DTA_CPR_N_WORDS] = {
    "Supplier#00000000", "Supplier#0000000", "Supplier#000000", "Supplier#00000", "Supplier#0000",
    "Supplier#000", "Customer#00000000", "Customer#0000000", "Customer#000000", "Customer#00000",
    "Customer#0000", "Customer#000", "Customer#00", "Customer#0", "Clerk#0000",
    "Manufacturer#1", "Manufacturer#2", "Manufacturer#3", "Manufacturer#4", "Manufacturer#5",
    "Brand#11", "Brand#12", "Brand#13", "Brand#14", "Brand#15", "Brand#21", "Brand#22",
    "Brand#23", "Brand#24", "Brand#25", "Brand#31", "Brand#32", "Brand#33", "Brand#34",
    "Brand#35", "Brand#41", "Brand#42", "Brand#43", "Brand#44", "Brand#45", "Brand#51",
    "Brand#52", "Brand#53", "Brand#54", "Brand#55",
    "AUTOMOBILE", "BUILDING", "FURNITURE", "MACHINERY", "HOUSEHOLD", "1-URGENT", "2-HIGH",
    "3-MEDIUM", "4-NOT SPECIFIED", "5-LOW", "DELIVER IN PERSON", "COLLECT COD", "NONE",
    "TAKE BACK RETURN", "REG AIR", "AIR", "RAIL", "SHIP", "TRUCK", "MAIL", "FOB", "pending",
    "unusual", "express", "FURNITURE", "STORAGE EQUIP", "TOOLS", "MACHINE TOOLS", "OTHER",
    "Supplier#000",
    "SM CASE", "SM BOX", "SM BAG", "SM JAR", "SM PACK", "SM PKG", "SM CAN", "SM DRUM", "LG CASE",
    "LG BOX", "LG BAG", "LG JAR", "LG PACK", "LG PKG", "LG CAN", "LG DRUM", "MED CASE", "MED BOX",
    "MED BAG", "MED JAR", "MED PACK", "MED PKG", "MED CAN", "MED DRUM", "JUMBO CASE", "JUMBO BOX",
    "JUMBO BAG", "JUMBO JAR", "JUMBO PACK", "JUMBO PKG", "JUMBO CAN", "JUMBO DRUM", "WRAP CASE",
    "WRAP BOX", "WRAP BAG", "WRAP JAR", "WRAP PACK", "WRAP PKG", "WRAP CAN", "WRAP DRUM",
    "COUNT", "CLEANER", "SOAP", "DETERGENT", "EXTRA",
    "ALGERIA", "ARGENTINA", "BRAZIL", "CANADA", "EGYPT", "ETHIOPIA", "FRANCE", "GERMANY", "INDIA",
    "INDONESIA", "IRAN", "IRAQ", "JAPAN", "JORDAN", "KENYA", "MOROCCO", "MOZAMBIQUE", "PERU",
    "CHINA", "ROMANIA", "SAUDI ARABIA", "VIETNAM", "RUSSIA", "UNITED KINGDOM", "UNITED STATES",
    "AFRICA", "AMERICA", "ASIA", "EUROPE", "MIDDLE EAST",
    "STANDARD ANODIZED TIN", "STANDARD ANODIZED NICKEL", "STANDARD ANODIZED BRASS",
    "STANDARD ANODIZED STEEL", "STANDARD ANODIZED COPPER", "STANDARD BURNISHED TIN",
    "STANDARD BURNISHED NICKEL", "STANDARD BURNISHED BRASS", "STANDARD BURNISHED STEEL",
    "STANDARD BURNISHED COPPER", "STANDARD PLATED TIN", "STANDARD PLATED NICKEL",
    "STANDARD PLATED BRASS", "STANDARD PLATED STEEL", "STANDARD PLATED COPPER",
    "STANDARD POLISHED TIN", "STANDARD POLISHED NICKEL", "STANDARD POLISHED BRASS",
    "STANDARD POLISHED STEEL", "STANDARD POLISHED COPPER", "STANDARD BRUSHED TIN",
    "STANDARD BRUSHED NICKEL", "STANDARD BRUSHED BRASS", "STANDARD BRUSHED STEEL",
    "STANDARD BRUSHED COPPER", "SMALL ANODIZED TIN", "SMALL ANODIZED NICKEL",
    "SMALL ANODIZED BRASS", "SMALL ANODIZED STEEL", "SMALL ANODIZED COPPER",
    "SMALL BURNISHED TIN", "SMALL BURNISHED NICKEL", "SMALL BURNISHED BRASS",
    "SMALL BURNISHED STEEL", "SMALL BURNISHED COPPER", "SMALL PLATED TIN", "SMALL PLATED NICKEL",
    "SMALL PLATED BRASS", "SMALL PLATED STEEL", "SMALL PLATED COPPER", "SMALL POLISHED TIN",
    "SMALL POLISHED NICKEL", "SMALL POLISHED BRASS", "SMALL POLISHED STEEL",
    "SMALL POLISHED COPPER", "SMALL BRUSHED TIN", "SMALL BRUSHED NICKEL", "SMALL BRUSHED BRASS",
    "SMALL BRUSHED STEEL", "SMALL BRUSHED COPPER", "MEDIUM ANODIZED TIN",
    "MEDIUM ANODIZED NICKEL", "MEDIUM ANODIZED BRASS", "MEDIUM ANODIZED STEEL",
    "MEDIUM ANODIZED COPPER", "MEDIUM BURNISHED TIN", "MEDIUM BURNISHED NICKEL",
    "MEDIUM BURNISHED BRASS", "MEDIUM BURNISHED STEEL", "MEDIUM BURNISHED COPPER",
    "MEDIUM PLATED TIN", "MEDIUM PLATED NICKEL", "MEDIUM PLATED BRASS", "MEDIUM PLATED STEEL",
    "MEDIUM PLATED COPPER", "MEDIUM POLISHED TIN", "MEDIUM POLISHED NICKEL",
    "MEDIUM POLISHED BRASS", "MEDIUM POLISHED STEEL", "MEDIUM POLISHED COPPER",
    "MEDIUM BRUSHED TIN", "MEDIUM BRUSHED NICKEL", "MEDIUM BRUSHED BRASS", "MEDIUM BRUSHED STEEL",
    "MEDIUM BRUSHED COPPER", "LARGE ANODIZED TIN", "LARGE ANODIZED NICKEL",
    "LARGE ANODIZED BRASS", "LARGE ANODIZED STEEL", "LARGE ANODIZED COPPER",
    "LARGE BURNISHED TIN", "LARGE BURNISHED NICKEL", "LARGE BURNISHED BRASS",
    "LARGE BURNISHED STEEL", "LARGE BURNISHED COPPER", "LARGE PLATED TIN", "LARGE PLATED NICKEL",
    "LARGE PLATED BRASS", "LARGE PLATED STEEL", "LARGE PLATED COPPER", "LARGE POLISHED TIN",
    "LARGE POLISHED NICKEL", "LARGE POLISHED BRASS", "LARGE POLISHED STEEL",
    "LARGE POLISHED COPPER", "LARGE BRUSHED TIN", "LARGE BRUSHED NICKEL", "LARGE BRUSHED BRASS",
    "LARGE BRUSHED STEEL", "LARGE BRUSHED COPPER", "ECONOMY ANODIZED TIN",
    "ECONOMY ANODIZED NICKEL", "ECONOMY ANODIZED BRASS", "ECONOMY ANODIZED STEEL",
    "ECONOMY ANODIZED COPPER", "ECONOMY BURNISHED TIN", "ECONOMY BURNISHED NICKEL",
    "ECONOMY BURNISHED BRASS", "ECONOMY BURNISHED STEEL", "ECONOMY BURNISHED COPPER",
    "ECONOMY PLATED TIN", "ECONOMY PLATED NICKEL", "ECONOMY PLATED BRASS", "ECONOMY PLATED STEEL",
    "ECONOMY PLATED COPPER", "ECONOMY POLISHED TIN", "ECONOMY POLISHED NICKEL",
    "ECONOMY POLISHED BRASS", "ECONOMY POLISHED STEEL", "ECONOMY POLISHED COPPER",
    "ECONOMY BRUSHED TIN", "ECONOMY BRUSHED NICKEL", "ECONOMY BRUSHED BRASS",
    "ECONOMY BRUSHED STEEL", "ECONOMY BRUSHED COPPER", "PROMO ANODIZED TIN",
    "PROMO ANODIZED NICKEL", "PROMO ANODIZED BRASS", "PROMO ANODIZED STEEL",
    "PROMO ANODIZED COPPER", "PROMO BURNISHED TIN", "PROMO BURNISHED NICKEL",
    "PROMO BURNISHED BRASS", "PROMO BURNISHED STEEL", "PROMO BURNISHED COPPER",
    "PROMO PLATED TIN", "PROMO PLATED NICKEL", "PROMO PLATED BRASS", "PROMO PLATED STEEL",
    "PROMO PLATED COPPER", "PROMO POLISHED TIN", "PROMO POLISHED NICKEL", "PROMO POLISHED BRASS",
    "PROMO POLISHED STEEL", "PROMO POLISHED COPPER", "PROMO BRUSHED TIN", "PROMO BRUSHED NICKEL",
    "PROMO BRUSHED BRASS", "PROMO BRUSHED STEEL", "PROMO BRUSHED COPPER",
    "almond", "antique", "aquamarine", "azure", "beige", "bisque", "black", "blanched", "blue",
    "blush", "brown", "burlywood", "burnished", "chartreuse", "chiffon", "chocolate", "coral",
    "cornflower", "cornsilk", "cream", "cyan", "dark", "deep", "dim", "dodger", "drab",
    "firebrick", "floral", "forest", "frosted", "gainsboro", "ghost", "goldenrod", "green",
    "grey", "honeydew", "hot", "indian", "ivory", "khaki", "lace", "lavender", "lawn", "lemon",
    "light", "lime", "linen", "magenta", "maroon", "medium", "metallic", "midnight", "mint",
    "misty", "moccasin", "navajo", "navy", "olive", "orange", "orchid", "pale", "papaya", "peach",
    "peru", "pink", "plum", "powder", "puff", "purple", "red", "rose", "rosy", "royal", "saddle",
    "salmon", "sandy", "seashell", "sienna", "sky", "slate", "smoke", "snow", "spring", "steel",
    "tan", "thistle", "tomato", "turquoise", "violet", "wheat", "white", "yellow",
    "packages", "requests", "accounts", "deposits", "foxes", "ideas", "theodolites",
    "pinto beans", "instructions", "dependencies", "excuses", "platelets", "asymptotes", "courts",
    "dolphins", "multipliers", "sauternes", "warthogs", "frets", "dinos", "attainments", "somas",
    "Tiresias'", "Tiresias", "patterns", "forges", "braids", "hockey players", "frays",
    "warhorses", "dugouts", "notornis", "epitaphs", "pearls", "tithes", "waters", "orbits",
    "gifts", "sheaves", "depths", "sentiments", "decoys", "realms", "pains", "grouches",
    "escapades",
    "sleep", "wake", "are", "cajole", "haggle", "nag", "use", "boost", "affix", "detect",
    "integrate", "maintain", "nod", "was", "lose", "sublate", "solve", "thrash", "promise",
    "engage", "hinder", "print", "x-ray", "breach", "eat", "grow", "impress", "mold", "poach",
    "serve", "run", "dazzle", "snooze", "doze", "unwind", "kindle", "play", "hang", "believe",
    "doubt",
    "furious", "sly", "careful", "blithe", "quick", "fluffy", "slow", "quiet", "ruthless", "thin",
    "close", "dogged", "daring", "brave", "stealthy", "permanent", "enticing", "idle", "busy",
    "regular", "final", "ironic", "even", "bold", "silent",
    "sometimes", "always", "never", "furiously", "slyly", "carefully", "blithely", "quickly",
    "fluffily", "slowly", "quietly", "ruthlessly", "thinly", "closely", "doggedly", "daringly",
    "bravely", "stealthily", "permanently", "enticingly", "idly", "busily", "regularly",
    "finally", "ironically", "evenly", "boldly", "silently",
    "about", "above", "according to", "across", "after", "against", "along", "alongside of",
    "among", "around", "at", "atop", "before", "behind", "beneath", "beside", "besides",
    "between", "beyond", "by", "despite", "during", "except", "for", "from", "in place of",
    "inside", "instead of", "into", "near", "of", "on", "outside", "over", "past", "since",
    "through", "throughout", "to", "toward", "under", "until", "up", "upon", "without", "with",
    "within",
    "do", "may", "might", "shall", "will", "would", "can", "could", "should", "ought to", "must",
    "will have to", "shall have to", "could have to", "should have to", "must have to", "need to",
    "try to", "special",
};

// Slot 0, slots 240 to 255 and the slots from 614 stay null: 597 words take codes 1 to 239 and
// then 256 to 613. The reader treats a null slot as malformed text.
dta_cpr_word* dta_cpr_words_array[DTA_CPR_WORDS_ARRAY_LEN];
// Starts at 1 because a 0 byte ends a run of word codes in stored text.
uint32_t dta_cpr_next_word_code = 1;

}  // extern "C"

namespace {

// Changing this value would only move words to other hash cells; it has no part in the codes.
constexpr uint32_t kHashSalt = 0x62946a4f;
// 240 is 0xF0, from where the reader takes a byte in a run as new flags and not as a code.
constexpr uint32_t kFirstMarker = 240;
// The first code with a high byte other than 0. In the two-byte form a leading 0 would end the
// run, so smaller codes can be stored only in the one-byte form.
constexpr uint32_t kFirstTwoByteCode = 256;

// The heap owns the word records and the table, so both fields are set and cleared together, and a
// non-null heap means the dictionary exists.
struct Dictionary {
    mem_heap* heap;
    zq_hash_table* table;
};

Dictionary g_dict;

// Builds the key from at most four bytes, folded to capitals, so "nag" gives 0x4E4147. Many words
// share a key: "quick" and "quickly", or "promise" and "PROMO PLATED TIN", land in one cell, and
// dta_cpr_words_find must compare the full text.
uint32_t word_key(const char* text, uint32_t len)
{
    uint32_t key = 0;
    // The cast to uint8_t comes before toupper because a negative char is not a valid argument for
    // it.
    for (uint32_t i = 0; i < len && i < 4; ++i)
        key = key << 8 | static_cast<uint8_t>(std::toupper(static_cast<uint8_t>(text[i])));
    return key;
}

zq_hash_cell* word_bucket(const char* text, uint32_t len)
{
    return &g_dict.table->cells[(word_key(text, len) ^ kHashSalt) % g_dict.table->n_cells];
}

}  // namespace

extern "C" {

// Allocates everything before touching the globals, so a failed call leaves no dictionary behind
// and can be repeated. The cell count matters only in the call that builds the dictionary.
int32_t dta_cpr_words_create(void* session, uint32_t n_cells)
{
    if (g_dict.heap != nullptr)
        return 0;
    auto* ctx = static_cast<mem_ctx*>(session);
    mem_heap* heap = mem_heap_create_low(ctx, nullptr, nullptr, 4096, nullptr, __FILE__,
                                         __LINE__, 0);
    if (heap == nullptr)
        return -503;
    auto* records = static_cast<dta_cpr_word*>(mem_heap_alloc_low(
        ctx, heap, sizeof(dta_cpr_word) * DTA_CPR_N_WORDS, 0, __FILE__, __LINE__));
    // Skipped when the records failed, so the single test below covers both allocations.
    zq_hash_table* table =
        records == nullptr ? nullptr : hash_create_in_heap(ctx, heap, n_cells);
    if (table == nullptr) {
        // Freeing the heap also drops the records if only the table failed; the result tells the
        // two cases apart, -503 for the records and -6109 for the table.
        mem_heap_free(ctx, heap);
        return records == nullptr ? -503 : -6109;
    }
    // Set before the loop because word_bucket reads the table from g_dict.
    g_dict.heap = heap;
    g_dict.table = table;
    for (uint32_t i = 0; i < DTA_CPR_N_WORDS; ++i) {
        dta_cpr_word* w = &records[i];
        w->text = dta_cpr_tpch_strs[i];
        // A list shorter than DTA_CPR_N_WORDS would leave null pointers for strlen here.
        w->len = static_cast<uint16_t>(std::strlen(w->text));
        w->pad = 0;
        w->code = dta_cpr_next_word_code;
        zq_hash_cell* cell = word_bucket(w->text, w->len);
        // Each word goes to the front of its chain, so a repeated word ends up ahead of its first
        // entry: "Supplier#000" has codes 6 and 75, and a walk meets 75 first.
        w->next = static_cast<dta_cpr_word*>(cell->head);
        cell->head = w;
        // Repeated words keep a slot for each of their codes, so either code expands to the same
        // text.
        dta_cpr_words_array[w->code] = w;
        // The 239th word gets code 239 and the next one 256, which passes over the marker values.
        if (++dta_cpr_next_word_code == kFirstMarker)
            dta_cpr_next_word_code = kFirstTwoByteCode;
    }
    return 0;
}

// Frees records and table in one step, after which pointers from dta_cpr_words_find are no longer
// valid. A call with no dictionary does nothing.
void dta_cpr_words_free(void* session)
{
    if (g_dict.heap == nullptr)
        return;
    mem_heap_free(static_cast<mem_ctx*>(session), g_dict.heap);
    g_dict = Dictionary{};
    /* Pointers into the freed heap must not outlive it, and a new
       dictionary must give the same codes as the first. */
    std::memset(dta_cpr_words_array, 0, sizeof dta_cpr_words_array);
    // Without the reset a second dictionary would run from 614 to 1210, and text stored with the
    // first codes would meet empty slots.
    dta_cpr_next_word_code = 1;
}

// Compares length and bytes exactly: "Sleep" reaches the cell of "sleep" but is not found, so
// differences in case are left to the caller. Before the dictionary is built the answer is null
// for any text.
const dta_cpr_word* dta_cpr_words_find(const char* text, uint16_t len)
{
    if (g_dict.table == nullptr)
        return nullptr;
    /* Duplicated words keep their first code: the chain is newest first. */
    const dta_cpr_word* found = nullptr;
    // The walk goes on to the end of the chain after a match, so the last hit wins: "FURNITURE" is
    // met as code 70 and then as 48, and the record with 48 is returned.
    for (auto* w = static_cast<const dta_cpr_word*>(word_bucket(text, len)->head); w != nullptr;
         w = w->next)
        if (w->len == len && std::memcmp(w->text, text, len) == 0)
            found = w;
    return found;
}

}  // extern "C"
