#pragma once
// A code register of the global database (CPV, CPVE): its description in GLB, the tree of
// its codes built level by level from the codes themselves, and the filtered select of its
// list. Every value travels as a bound parameter; the table's name is checked to be a name.
#include <FbClient.h>

#include <QList>
#include <QString>
#include <utility>

class TFGlbData;

// A code as the tree shows it.
struct TGlbCodeNode {
    int Id = 0;
    QString Prefix;   // the characters of the code at the node's level
    QString Text;     // Prefix + " - " + the description
    bool Expandable = false;
};

// A code chosen in a code register: its symbol and description.
struct TGlbData {
    QString Symbol;
    QString Name;
};

namespace glbcodes {

// The length of the top level's codes: the last "0" of the structure within the pattern's
// length; 0 when the structure describes no level (empty, overlong or without a "0").
int TopLength(const QString& structure, const QString& pattern);

// One row of a code table.
struct Row {
    int Id = 0;
    QString Symbol;   // untrimmed
    QString Name;
};

// The top level from the rows matching "%" + the pattern after its first n characters.
QList<TGlbCodeNode> TopNodes(const QList<Row>& rows, int n);
// The children of a node from the rows starting with its prefix, in code order: each
// distinct prefix one character longer (while the structure lasts, then the full codes)
// once, leaving out the parent's own padded code.
QList<TGlbCodeNode> ChildNodes(const QList<Row>& rows, const QString& prefix, const QString& structure, const QString& pattern);
// The prefix of a node's text (before its first " -").
QString PrefixOf(const QString& nodeText);

}

class TGlbCodeRegister {
public:
    explicit TGlbCodeRegister(TFGlbData& glb) : m_glb(glb) {}

    QString Symbol, Structure, Pattern;
    int RegisterId = 0;

    // Reads the register's description (GET_GDBDATA_BYID); q7::Exception when there is none
    // or its symbol is no table name.
    void Init(int glbId);
    QList<TGlbCodeNode> TopLevel();
    QList<TGlbCodeNode> Children(const QString& prefix);

    // The list's select and its parameters: all codes, or those whose description holds every
    // phrase (blanks and commas part them) and whose code starts with the limit.
    std::pair<QString, QList<TFbParam>> ListSelect(bool filtered, const QString& phrases, const QString& begin) const;

private:
    QList<glbcodes::Row> Rows(const QString& where, const QList<TFbParam>& params);
    bool HasMany(const QString& prefix);
    TFGlbData& m_glb;
};
