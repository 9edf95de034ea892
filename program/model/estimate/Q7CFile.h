#pragma once
// The estimate file (.q7x): the whole KOSZTORYS document, written by the document's writer
// and read back into an empty document.
#include <q7/exception.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace pugi { class xml_node; }
class QIODevice;
class TQ7Data;

// The user chose not to open an estimate whose damaged values would have been left out: the
// reading ends with nothing more to tell.
class EEstimateDeclined : public q7::Exception {
public:
    EEstimateDeclined() : q7::Exception(QStringLiteral("Kosztorys nie został otwarty")) {}
};

// Damaged values of a file that a reader left out (one note each, as the user is shown them):
// the estimate is taken without them only when the user agrees to the question "… Plik
// kosztorysu uszkodzony - kontynuować?"; EEstimateDeclined otherwise. Nothing asked without
// notes.
void AskAboutDamagedValues(const QStringList& notes);

// Writes the whole estimate file. Each part of the file is written inside its own guard: a
// part that fails is reported by its own box and the rest is still written, but the writing
// then ends with an exception, so an estimate file that lacks a part is never taken as saved.
// A stream that refuses bytes ends the writing at once.
void WriteEstimateFile(TQ7Data& data, QIODevice& stream);

// Reads the estimate held in a loaded XML document (the document node or any node above the
// KOSZTORYS element) into an empty document: Loading is set while reading; afterwards every
// node gets an id and the document is not modified. Failures are q7::Exception with the
// message the user is shown (a node's caption ends it when a node failed); elements nested
// deeper than XmlMaxDepth anywhere, and chapters nested deeper than the reader takes, are
// EXmlError (XmlErrTooDeep) naming the file (fileName, when known) and the line in text. A
// byte that Windows-1250 leaves undefined in what the reading takes is no text: EXmlError
// (XmlErrBadEncoding, XmlUndefinedCp1250Error) in place of whatever else the reading met, as a
// file that says it is UTF-8 and holds bytes that are not is refused.
// text: the bytes the document was parsed from when known (TFQ7CXml::Text), which spare a walk
// through the whole document in search of a second KOSZTORYS.
void ReadEstimateXml(TQ7Data& data, const pugi::xml_node& document, const QByteArray& text = QByteArray(),
                     const QString& fileName = QString());

// The KOSZTORYS elements of a document that are estimates: a title-page field of that name (its
// value in STRONA_TYTULOWA/WARTOSCI, written before such a name was refused) is none.
void DropTitleFieldsNamedEstimate(std::vector<pugi::xml_node>& found);

// Loads the file into the shared XML document, reads it and releases the DOM again (also when
// reading fails). Parse failures come out as EXmlError.
void LoadEstimateFile(TQ7Data& data, const QString& fileName);
// The same for Windows-1250 bytes already in memory.
void LoadEstimateBytes(TQ7Data& data, const QByteArray& bytes);
