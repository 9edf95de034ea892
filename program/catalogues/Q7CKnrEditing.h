#pragma once
// The edit page of the table selection window as the window sees it: the editor of one
// catalogue position of the SQL base (header, question, inputs, variants, groups,
// selections). The window owns the tree and the table field; the page owns its data and
// fields. The program gives the real page; tests put their own in.
#include <QString>
#include <cstdint>

class QWidget;

class TQ7CKnrEditPage {
public:
    virtual ~TQ7CKnrEditPage() = default;

    // The page's widget, hosted by the window as its page "Edycja".
    virtual QWidget* Widget() = 0;

    // Empties the editor (one variant step without options) and its lists.
    virtual void Clear() = 0;
    // The id of the position being edited (0: a new one).
    virtual int EditedId() const = 0;
    virtual void SetEditedId(int id) = 0;

    // Fills the editor from a position text of a catalogue (flag as the catalogue gave it);
    // *tableSymbol gets the symbol of its PODSTAWA. Raises q7::Exception with the reason when
    // the text does not give a position.
    virtual void LoadFromXml(const QString& positionXml, uint8_t flag, QString* tableSymbol) = 0;

    // Checks the fields in order (first failure: its error box, the focus on its field) and
    // stores the position as a child of parentId in the catalogue knrId (its KNR_ID, the
    // catalogue id div 100) under symbol, all or nothing. The new position's TAB_ID; 0 when refused or failed (already
    // shown). An edited position is replaced and so gets a new id.
    virtual int SavePosition(int parentId, int knrId, const QString& symbol) = 0;
};
