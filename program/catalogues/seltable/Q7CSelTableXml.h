#pragma once
// The table window's reading of what a catalogue answers (the SQL base or a catalogue library):
// the children of a level and the preview of one position, without the window.
#include <Q7CNaks.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class TQ7CRmsLookup;

// One child of a level: its node, title, number of children and (for the list page) its
// measurement lines.
struct TQ7CKnrLevelItem {
    int32_t Id = 0;
    bool IsPosition = false;
    QString Symbol;
    QString Title;
    int Children = 0;
    std::unique_ptr<TQ7Survays> Obm = std::make_unique<TQ7Survays>();
};

// The children of a level text, in document order; nothing for an empty text (the source has
// already told why). Only the list page reads the measurement lines (withObm). q7::Exception
// for a text that is no XML or a measurement line of an unknown unit or without a normative.
std::vector<TQ7CKnrLevelItem> ParseKnrLevel(const QString& xml, bool withObm);

// One input row of the previewed position.
struct TQ7CKnrPosInput {
    QString Letter, Code, Norm, Name, Unit;
};

// The previewed position.
struct TQ7CKnrPosPreview {
    QString Title;
    QString Symbol;
    std::unique_ptr<TQ7Survays> Survays = std::make_unique<TQ7Survays>();
    QList<TQ7CKnrPosInput> Inputs;
    // Codes the register does not hold (their rows are left out).
    QStringList Missing;
    // The text held more than one position; the first is shown.
    bool Several = false;
};

// A position text. With a look-up the inputs are looked up in the register, their names and
// units taken when flag is 0. q7::Exception "Pusta lista danych pozycji" for a text without a
// position, and the readers' own for a text that is no XML, a bad code or measurement line.
TQ7CKnrPosPreview ParseKnrPosition(const QString& xml, uint8_t flag, TQ7CRmsLookup* lookup);
