/*
 * Each raw text, prefixed with its kind, leads to one table entry that is filled on first need
 * with the parsed code and the blank test. The static calls use the reader that a Scope has put in
 * the thread's pointer and otherwise parse directly, so callers need not know whether a reading is
 * under way.
 */
#include "RmsCodes.h"

#include <Q7CXml.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

thread_local TRmsCodeReader* t_current = nullptr;

QString TextOf(const char* raw)
{
    return TXmlAttrs::TextOf(raw);
}

}

// Parsed and BlankKnown are set independently, because either entry point may meet a text first.
// Blank means nothing until BlankKnown is set.
struct TRmsCodeReader::Entry {
    TRmsCode Code;
    bool Parsed = false;
    bool BlankKnown = false;
    bool Blank = false;
};

// Open addressing over a power-of-two number of slots: one look-up is one or two cache lines
// (a short key is held in its slot).
struct TRmsCodeReader::Table {
    struct Slot {
        size_t Hash = 0;
        std::string Key;   // the kind's byte, then the raw value
        Entry Value;
        bool Used = false;
    };
    std::vector<Slot> Slots = std::vector<Slot>(4096);
    size_t Count = 0;
    // The slot of the last key found: a row's old code is mostly its code.
    size_t LastSlot = 0;
    bool HasLast = false;

    // Finds the entry of a key, adding an empty one when it is new. The reference holds only until
    // a later call grows the table, since growing moves the slots.
    Entry& find(std::string_view key)
    {
        if (HasLast && Slots[LastSlot].Key == key)
            return Slots[LastSlot].Value;
        const size_t hash = std::hash<std::string_view>()(key);
        // The size is a power of two, so the mask replaces a division: with 4096 slots, hash 5000
        // starts at slot 904.
        size_t mask = Slots.size() - 1;
        size_t i = hash & mask;
        while (Slots[i].Used) {
            if (Slots[i].Hash == hash && Slots[i].Key == key)
                return remember(i);
            i = (i + 1) & mask;
        }
        // At most half the slots are used, so a probe always meets a free one and ends. With 4096
        // slots the 2049th key makes the table grow.
        if ((Count + 1) * 2 > Slots.size()) {
            grow();
            // The free slot found above belongs to the old layout, so the probe is repeated with
            // the wider mask.
            mask = Slots.size() - 1;
            i = hash & mask;
            while (Slots[i].Used)
                i = (i + 1) & mask;
        }
        Slot& slot = Slots[i];
        slot.Used = true;
        slot.Hash = hash;
        slot.Key.assign(key);
        ++Count;
        return remember(i);
    }

    Entry& remember(size_t i)
    {
        LastSlot = i;
        HasLast = true;
        return Slots[i].Value;
    }

    void grow()
    {
        std::vector<Slot> old(Slots.size() * 2);
        old.swap(Slots);
        const size_t mask = Slots.size() - 1;
        // The keys are already distinct, so each needs only a free slot, found from its stored
        // hash.
        for (Slot& s : old) {
            if (!s.Used)
                continue;
            size_t i = s.Hash & mask;
            while (Slots[i].Used)
                i = (i + 1) & mask;
            Slots[i] = std::move(s);
        }
        // LastSlot is an index into the old layout.
        HasLast = false;
    }
};

TRmsCodeReader::TRmsCodeReader() : m_table(std::make_unique<Table>()) {}

TRmsCodeReader::~TRmsCodeReader() = default;

// The leading kind byte keeps one text under two kinds apart. Texts of up to 63 bytes build their
// key on the stack; raw must not be null.
TRmsCodeReader::Entry& TRmsCodeReader::entryOf(int kind, const char* raw)
{
    const size_t n = std::strlen(raw);
    char small[64];
    std::string large;
    char* key = small;
    if (n + 1 > sizeof small) {
        large.resize(n + 1);
        key = large.data();
    }
    key[0] = char(uint8_t(kind));
    std::memcpy(key + 1, raw, n);
    return m_table->find(std::string_view(key, n + 1));
}

void TRmsCodeReader::Parse(int kind, const char* raw, TRmsCode& code)
{
    if (!raw) {
        ParseNakCodeOfKind(kind, QString(), code);
        return;
    }
    parseInto(entryOf(kind, raw), kind, raw, code);
}

void TRmsCodeReader::parseInto(Entry& entry, int kind, const char* raw, TRmsCode& code)
{
    if (!entry.Parsed) {
        // A code that does not parse throws here each time it is met, as without the reader.
        ParseNakCodeOfKind(kind, TextOf(raw), entry.Code);
        // Set only after the parse has returned, so a failed parse is never taken for a stored
        // result.
        entry.Parsed = true;
    }
    code = entry.Code;
}

bool TRmsCodeReader::ParseUnlessBlank(int kind, const char* raw, TRmsCode& code)
{
    if (!raw)
        return false;
    Entry& entry = entryOf(kind, raw);
    if (!entry.BlankKnown) {
        entry.Blank = TextOf(raw).trimmed().isEmpty();
        entry.BlankKnown = true;
    }
    if (entry.Blank)
        return false;
    parseInto(entry, kind, raw, code);
    return true;
}

TRmsCodeReader* TRmsCodeReader::Current()
{
    return t_current;
}

// Scopes may nest: the inner one starts with an empty table, and its end brings the outer reader
// back. They must end in reverse order, on the thread that made them.
TRmsCodeReader::Scope::Scope() : m_reader(std::make_unique<TRmsCodeReader>()), m_previous(t_current)
{
    t_current = m_reader.get();
}

TRmsCodeReader::Scope::~Scope()
{
    t_current = m_previous;
}

void TRmsCodeReader::ParseCode(int kind, const char* raw, TRmsCode& code)
{
    if (TRmsCodeReader* reader = t_current)
        reader->Parse(kind, raw, code);
    else
        ParseNakCodeOfKind(kind, TextOf(raw), code);
}

bool TRmsCodeReader::ParseCodeUnlessBlank(int kind, const char* raw, TRmsCode& code)
{
    if (TRmsCodeReader* reader = t_current)
        return reader->ParseUnlessBlank(kind, raw, code);
    const QString text = TextOf(raw);
    if (text.trimmed().isEmpty())
        return false;
    ParseNakCodeOfKind(kind, text, code);
    return true;
}
