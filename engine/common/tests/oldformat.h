#pragma once
// A writer of template files in the layouts of every format version 1.0 to 1.14, for the
// tests of the readers. It shares no code with the engine's writer: it puts the bytes down
// one by one and codes the GRAPHICS section with its own loop.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace v5test {

struct OldLabel {
    QString text;
    int32_t flags = 0;
    int32_t bgColor = 255;   // written from 1.12 on
};

struct OldNode {
    uint8_t type = 3;
    QString name;
    uint8_t flags = 0;          // from 1.12 on
    bool visible = true;        // from 1.12 on
    int32_t clientWidth = 100;
    int32_t clientHeight = 20;
    int32_t margin = 0;
    int32_t offset = 0;
    std::vector<OldLabel> labels;
    int32_t contType = 1;
    uint8_t contFlags = 7;      // from 1.13 on
    std::vector<OldNode> children;
    // page
    int32_t paperWidth = 2100, paperHeight = 2970, orientation = 0;
    // field
    QString dataFieldId;
    bool readOnly = false;      // before 1.12
    uint8_t fieldFlags = 2;     // from 1.12 on
    uint8_t fontStyle = 1;
    uint8_t boolStyleY = 4, boolStyleN = 8;   // from 1.12 on
    uint8_t fixedLines = 2, strikeLevel = 1;  // from 1.1 on
};

class OldWriter {
public:
    OldWriter(int major, int minor) : m_major(major), m_minor(minor) {}

    QByteArray file(const QString& programName, const QString& lockKey, const OldNode& root, int32_t lastScale);

private:
    void i8(uint8_t v) { m_out += char(v); }
    void i16(int16_t v);
    void i32(int32_t v);
    void f64(double v);
    void str(const QString& s);
    void zeros(int n) { m_out += QByteArray(n, '\0'); }
    int beginSection(const char* name);
    void endSection(int start);
    void node(const OldNode& n);
    bool atLeast(int minor) const { return m_minor >= minor; }

    int m_major, m_minor;
    QByteArray m_out;
};

}
