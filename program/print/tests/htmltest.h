#pragma once
// The HTML export's tests: the printout's small estimates and host, the page body as text,
// and the validity checks every page a test writes goes through (libxml2's HTML parser and
// the element checker).
#include "Q7CHtml.h"
#include "printtest.h"
#include "testenv.h"

#include <QBuffer>
#include <QObject>
#include <QUrl>

#include <string>

namespace htmltest {

// What QDesktopServices would open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Texts, lists and addresses as a failure shows them.
inline std::string Text(const QString& text) { return text.toStdString(); }
inline std::string Text(const QStringList& list) { return list.join(QStringLiteral(" | ")).toStdString(); }
inline std::string Text(const QList<QUrl>& urls)
{
    QStringList out;
    for (const QUrl& u : urls)
        out << u.toString();
    return Text(out);
}

// The faults xmllint --html and the checker find in a page file; empty for a valid page.
QString PageFaults(const QString& path);
QString PageFaults(const QStringList& paths);
// The same for a text (written to a file first, Windows-1250).
QString TextFaults(const QByteArray& page);
// A golden page: equal byte for byte (Q7_UPDATE_GOLDEN=1 writes it instead).
void ExpectGolden(const QByteArray& page, const QString& name);
QString GoldenFolder();

class HtmlTest : public printtest::PrintoutTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The body the export writes for the estimate with the host's options, as text; wrapped
    // into a page with the shipped style sheet, it is checked for validity.
    QString Body();
    QString CheckedBody();
    // A position block alone, calculated as the walk does.
    QString PositionBlock(TQ7DatNode* position, const QString& prefix = QStringLiteral("1."));

    q7test::ScopedRegistryDir registry;
};

}
