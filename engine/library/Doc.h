#pragma once
// One document of the engine library: header, configuration, page tree and data, loaded and
// saved as a whole, with the binding of field nodes to the data and the layout of one page.
#include "DataManager.h"
#include "DocHeader.h"
#include "GrManager.h"
#include "V5Variant.h"

#include <QString>

#include <functional>

class QPainter;

namespace v5 {

class TStream;
class TGrField;

// Library-wide: on, loads, saves, evaluations and macro runs let their exceptions out; off,
// they answer false. On when the library is loaded.
bool ExceptionsActive();
void SetExceptionsActive(bool Active);


class TDoc {
public:
    TDoc();
    ~TDoc();
    TDoc(const TDoc&) = delete;
    TDoc& operator=(const TDoc&) = delete;

    TDocHeader& Header() { return m_header; }
    TDocConfig& Config() { return m_config; }
    TGrManager& GrManager() { return m_grManager; }
    TDataManager& DataManager() { return m_dataManager; }

    bool LoadFromStream(TStream& Stream);
    bool SaveToStream(TStream& Stream);
    bool LoadFromFile(const QString& FileName);
    bool SaveToFile(const QString& FileName);
    bool LoadHeaderFromFile(const QString& FileName);
    bool Evaluate();
    bool RunMacro(const QString& Name);

    void FitTables();
    void BindFields();
    // Both in one walk, a page at a time; Each, when given, then runs on each of the root's
    // children (the pages).
    void FitAndBind(const std::function<void(TGrNode*)>& Each = {});
    void SetDataValue(const QString& Name, int Index, const Variant& Value);
    void GetDataValue(const QString& Name, int Index, Variant& Value);
    // The shown value of the first field node of that name below Node, outside tables.
    TGrField* SetNodeValue(TGrNode* Node, const QString& Name, const Variant& Value);
    // The same below a child of the root, also one held compactly (which stays so); false
    // when there is no such field.
    bool SetPageValue(TGrNode* Top, const QString& Name, const Variant& Value);

    TGrPage* LayoutForScreen(int PageNo, int Zoom);
    // Printer units at the screen's resolution: where report assembly decides page breaks.
    TGrPage* LayoutForDivision(int PageNo, int Zoom);

private:
    template <typename F> bool guarded(F&& f);
    void fitAndBind(bool Fit, bool Bind, const std::function<void(TGrNode*)>& Each);
    void fitTable(TGrNode* Node);
    TGrPage* layout(int PageNo, int Zoom, int UnitSystem);

    TDocHeader m_header;
    TDocConfig m_config;
    TGrManager m_grManager;
    TDataManager m_dataManager;
};

}
