#pragma once
// Reads a template description (our own XML, see README.md) and builds the template through
// the engine's node model and writer.
#include "TemplateBuilder.h"

#include "q7/exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace v5tgen {

// A fault in a description; Line is the line of the element at fault (0 when none applies).
class DescriptionError : public q7::Exception {
public:
    DescriptionError(int Line, const QString& Message);
    int Line() const { return m_line; }

private:
    int m_line;
};

// The template a description makes, the DATA section included. Fragments are put in where
// they are used; a node named in Omit is left out with everything inside it (a name that
// names no node is a fault). Raises DescriptionError.
std::unique_ptr<v5::TTemplateBuilder> BuildTemplate(const QByteArray& Description, const QStringList& Omit = {});

// Reads DescriptionFile and writes OutFile; an existing OutFile is replaced only when the
// whole template was built. Returns 0, or 1 with Error set to a message naming the file.
int Generate(const QString& DescriptionFile, const QString& OutFile, QString& Error, const QStringList& Omit = {});

}
