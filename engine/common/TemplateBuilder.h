#pragma once
// Builds a template in code and writes it through the engine's own writer; reads the header,
// configuration and node tree of a template back. Used by tests and by the build-time
// template generator.
#include "DocHeader.h"
#include "GrField.h"
#include "GrNodes.h"

#include <QByteArray>
#include <QImage>
#include <functional>
#include <memory>

namespace v5 {

class TTemplateBuilder {
public:
    TTemplateBuilder();

    TDocHeader Header;
    TDocConfig Config;
    TGrForm& Form() { return *m_form; }
    // Replaces the node tree (for example by one read from a file).
    void SetForm(std::unique_ptr<TGrForm> Form);
    // Writes the sections that follow GRAPHICS (the data part), when set.
    std::function<void(TIOBuffer&)> ExtraSections;

    // HEADER, CONFIG, GRAPHICS and the extra sections, as version 1.13.
    QByteArray Build();
    // Builds in memory first, then replaces the file in one step.
    void SaveToFile(const QString& FileName);

    // Node helpers: each creates the node, appends it to the parent and returns it.
    static TGrPage& AddPage(TGrNode& Parent, const QString& Name, int32_t PaperWidth = 2100,
                            int32_t PaperHeight = 2970, uint8_t Orientation = 0);
    static TGrCont& AddCont(TGrNode& Parent, const QString& Name, uint8_t ContType, int32_t ClientWidth = 0,
                            int32_t ClientHeight = 0);
    // A table with its pattern row.
    static TGrTable& AddTable(TGrNode& Parent, const QString& Name, uint8_t RowContType = 0);
    static TGrField& AddField(TGrNode& Parent, const QString& Name, const QString& DataFieldId,
                              int32_t ClientWidth, int32_t ClientHeight, uint8_t Kind = tkText);
    static TPoolLabel& AddLabel(TGrNode& Node, const QString& Text, int32_t Flags = 0);
    static TPoolPicture& AddPicture(TGrNode& Node, const QImage& Image, int Kind = pkBitmap);
    static void SetRing(TGrNode& Node, int Ring, const TWidths& Widths);
    static void SetClientSize(TGrNode& Node, int32_t Width, int32_t Height);

private:
    std::unique_ptr<TGrForm> m_form;
};

// The parts of a template read back from its bytes.
struct TTemplateParts {
    TDocHeader Header;
    TDocConfig Config;
    std::unique_ptr<TGrForm> Root;
    int32_t VerMajor = 0;
    int32_t VerMinor = 0;
};

// Reads HEADER, CONFIG and GRAPHICS (in that order, each found by name). Raises the
// engine's errors for a damaged, foreign or unknown file.
TTemplateParts ReadTemplateParts(const QByteArray& Bytes);

}
