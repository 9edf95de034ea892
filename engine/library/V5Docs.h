#pragma once
// The library's open documents behind integer handles: template, working copy, the open
// report groups, the caller's callbacks, and the building of a flowing report in which the
// engine divides the pages itself.
#include "Doc.h"
#include "NodeStack.h"
#include "V5Records.h"

#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

class QCursor;

extern "C" {
// Page callbacks: the caller's user object, then a page number.
typedef void (*TV5PageCallBack)(void* userObject, int32_t pageNo);
// Fills the report inside V5Execute.
typedef void (*TV5MakeReportCallBack)(void* userObject);
}

namespace v5 {

// Document flags.
enum DocFlag : uint8_t { dfNoFillBackground = 1, dfNoResetPages = 2, dfSeparatePages = 4 };

// The flags of the machine switches NOFILLBACKGROUND, NORESETPAGES and SEPARATEPAGES, read now.
uint8_t SwitchFlags();

// The text every report page shows in its $V5RIGHT field.
inline const QString V5RightText = QStringLiteral("V5-Formularze 1.13");

class TV5Doc {
public:
    explicit TV5Doc(int Id);
    ~TV5Doc();
    TV5Doc(const TV5Doc&) = delete;
    TV5Doc& operator=(const TV5Doc&) = delete;

    int ID() const { return m_id; }
    TDoc& TemplateDoc() { return *m_template; }
    TDoc& WorkingDoc() { return *m_working; }
    TNodeStack& Stack() { return m_stack; }

    TV5PaintCallBack PaintCallBack = nullptr;
    TV5PageCallBack NewPageCallBack = nullptr;
    TV5PageCallBack BeforeEndPageCallBack = nullptr;
    TV5PageCallBack AfterNewPageCallBack = nullptr;
    TV5MakeReportCallBack MakeReportCallBack = nullptr;
    void* UserObject = nullptr;
    int16_t Cursor = 0;

    void SetUserObject(void* Value) { UserObject = Value; }
    void SetPaintCallBack(TV5PaintCallBack Value) { PaintCallBack = Value; }
    void SetNewPageCallBack(TV5PageCallBack Value) { NewPageCallBack = Value; }
    void SetBeforeEndPageCallBack(TV5PageCallBack Value) { BeforeEndPageCallBack = Value; }
    void SetAfterNewPageCallBack(TV5PageCallBack Value) { AfterNewPageCallBack = Value; }
    void SetMakeReportCallBack(TV5MakeReportCallBack Value) { MakeReportCallBack = Value; }
    void SetPageTemplate(const QString& Value) { m_pageTemplate = Value; }
    QString GetPageTemplate() const { return m_pageTemplate; }
    int16_t SetCursor(int16_t Value) { return Cursor = Value; }
    uint8_t Flags() const { return m_flags; }
    // Stored as given and handed to the page managers of both documents.
    void SetFlags(uint8_t Value);
    // Finished report pages keep their nodes compactly between uses (the library's documents
    // do; a document used in-process keeps plain nodes unless told so).
    bool CompactPages() const { return m_compactPages; }
    void SetCompactPages(bool Value) { m_compactPages = Value; }

    void GetDocInfo(QString& Symbol, QString& Version, QString& Company);
    // "<Brak>" for a page that does not exist.
    QString GetPageName(int PageNo);
    int GetDataFieldCount();
    void GetDataFieldInfo(const QString& Name, QString& Comment, int32_t& ValueType, int32_t& FieldFlags);
    void GetDataFieldInfoEx(int Index, QString& Name, int32_t& ValueType, int32_t& FieldFlags, QString& Comment);
    bool Evaluate() { return m_working->Evaluate(); }
    bool RunMacro(const QString& Name) { return m_working->RunMacro(Name); }

    // Report building on the working copy; callers pass Flag 0, page division replays with 1.
    bool BeginDoc();
    bool BeginPage();
    bool EndPage();
    bool OpenCont(const QString& Name, uint8_t Flag);
    bool ShowCont(const QString& Name, uint8_t Flag);
    bool HideCont(const QString& Name, uint8_t Flag);
    bool CloseCont();
    bool OpenTable(const QString& Name, uint8_t Flag);
    bool CloseTable();
    bool OpenRow(uint8_t Flag, int32_t RowNo);
    bool CloseRow();
    void SetValue(const QString& Name, const Variant& Value);
    void SetRowLeftMargin(int32_t Value);
    int32_t GetRowLeftMargin();
    // Begins a run: an error that ended the previous one is forgotten.
    bool OpenReport()
    {
        m_runError.clear();
        return true;
    }
    bool CloseReport();
    // False when an error ended the run (the report is then not closed).
    bool Execute();
    // The message of the error that ended the run (a page break that found no page
    // template); empty while the run goes on. The entries refuse report building until the
    // next run begins.
    const QString& RunError() const { return m_runError; }

private:
    TGrNode* findGroup(uint8_t ObjectType, const QString& Name);
    // The page of the template that report pages copy; nil when the name finds none.
    TGrPage* templatePage();
    void divideToPage(TGrNode* Group, bool Remove);
    void moveRows(std::vector<std::unique_ptr<TGrNode>> Rows);
    bool reopen(const TOperation& Op);
    void setPageField(TGrNode* Page, const QString& Name, const Variant& Value);

    int m_id;
    std::unique_ptr<TDoc> m_template;
    std::unique_ptr<TDoc> m_working;
    TNodeStack m_stack;
    QString m_pageTemplate;
    uint8_t m_flags = 0;
    bool m_compactPages = false;
    QString m_runError;
    // What the report has placed on the open page (groups closed there, rows taken over): 0
    // while it holds only what every new page shows again and the first page's own part.
    int32_t m_placed = 0;
    // The open page is the report's first and shows a part of its own.
    bool m_ownPart = false;
    // A value set from the root searches every page; the leading pages known to lack a field
    // of that name (case-folded) are not searched again. Pages are only ever appended while a
    // report is built.
    struct RootMiss {
        uint64_t Generation = 0;
        const TGrNode* Root = nullptr;
        int Scanned = 0;
        const TGrNode* LastScanned = nullptr;
    };
    std::unordered_map<QString, RootMiss> m_rootMisses;
    TGrField* setValueFromRoot(TGrNode* Root, const QString& Name, const Variant& Value);
};

class TV5Docs {
public:
    TV5Doc* AddDoc();
    TV5Doc* FindDoc(int Handle) const;
    // Frees the document; false when no document has that handle.
    bool RemoveDoc(int Handle);
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }

private:
    std::vector<std::unique_ptr<TV5Doc>> m_items;
    int m_nextId = 0;
};

// The library's one collection.
TV5Docs& V5Docs();

// The busy cursor of Execute, kept by the caller; null: the platform's wait cursor.
void SetBusyCursor(const QCursor* Cursor);

}
