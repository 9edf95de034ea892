#pragma once
// The memory of the pages of a report. A page of a flowing report that has been finished keeps
// its nodes in a compact record: per node a few bytes, what it has from its template (names,
// alignment, colours, logical geometry, labels, the type of a field) shared through a table of
// styles, its laid-out geometry and shown value written out. The first look at the page's
// children makes the nodes again, exactly as they were; Settle compacts again the pages made
// again since, at the points where nothing holds a node of theirs.
#include "GrNode.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace v5 {

class TDataField;
class TDataFieldBase;
class TRecordTables;
class Variant;

class TPageStore {
public:
    TPageStore();
    ~TPageStore();
    TPageStore(const TPageStore&) = delete;
    TPageStore& operator=(const TPageStore&) = delete;

    // Holds the page's nodes compactly from now on, between uses. False, leaving the page as
    // it is, for a pinned page or one holding what the record does not keep (a page or form
    // below it, a pool anchored outside the page's ancestors).
    bool Compact(TGrPage& Page);
    // Compacts again the pages made again since the last settling (all but the last one made
    // with KeepLast, for the caller's next look at it); nothing while a page is in use (TInUse).
    void Settle(bool KeepLast = false);
    // The page stays as nodes from now on: a node of it went out to a caller.
    void Pin(TGrPage& Page);
    // The node's children are held compactly now.
    static bool IsCompact(const TGrNode& Node);
    // On a compact page, what setting a value below the page does (the first field of that
    // name, tables passed over, shows Value), without making the page again: the field
    // shows it once the page is made again. False when the page has no such field.
    bool SetValue(TGrPage& Page, const QString& Name, const Variant& Value);

    // Binding the fields of the document to its data, for the pages compact at its start:
    // each field is bound as the walk over the nodes would bind it (to the data field Find
    // answers for its data-field name), once the page is made again; each field of a page
    // counted is a use of its data field.
    class TCompactBinding {
    public:
        TCompactBinding(TPageStore& Store, const std::function<TDataField*(const QString&)>& Find);
        void Count(const TGrPage& Page);
        // Adds the uses counted to the data fields.
        void AddUses();

    private:
        TPageStore& m_store;
        std::vector<TDataField*> m_found;   // by style
        std::vector<int64_t> m_uses;        // by style
    };
    // Every page is gone (freed with the tree): nothing of them is kept.
    void Clear();

    // While one lives, Settle compacts nothing: a page being drawn calls out to the caller,
    // who may call back in.
    class TInUse {
    public:
        explicit TInUse(TPageStore& Store) : m_store(Store) { ++m_store.m_inUse; }
        ~TInUse() { --m_store.m_inUse; }
        TInUse(const TInUse&) = delete;
        TInUse& operator=(const TInUse&) = delete;

    private:
        TPageStore& m_store;
    };

    struct TStats {
        int CompactPages = 0;        // pages held compactly now
        int RestoredPages = 0;       // pages made again and not compacted since
        std::size_t RecordBytes = 0; // the compact records' bytes
        int Styles = 0;              // distinct styles shared by the records
        int Geometries = 0;          // distinct laid-out geometries shared by them
        int64_t MadeAgain = 0;       // pages made again from their records, in all
    };
    TStats Stats() const;

private:
    friend class TPageCodec;
    friend class TCompactPage;

    // A field's data field and the value kind it takes from it (-1: its own), by style.
    struct TFieldBinding {
        TDataFieldBase* Found = nullptr;
        int Kind = -1;
    };

    std::unique_ptr<TRecordTables> m_tables;
    // The data fields bound to fields of compact pages, by number.
    std::vector<TDataFieldBase*> m_dataFields;
    std::unordered_map<TDataFieldBase*, uint32_t> m_dataFieldIndex;
    // Each binding done while pages were compact; a page takes those done after it was
    // compacted when it is made again.
    std::vector<std::vector<TFieldBinding>> m_bindings;
    // Pages made again since the last settling, in the order they were made.
    std::vector<TGrPage*> m_restored;
    int m_compactPages = 0;
    int64_t m_madeAgain = 0;
    std::size_t m_recordBytes = 0;
    int m_inUse = 0;
};

}
