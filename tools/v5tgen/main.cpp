// v5tgen [--omit <name>]... <description.xml> <out.v5t>: builds a V5 template from its
// readable description, leaving out the nodes named.
#include "V5TemplateDesc.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList omit;
    while (args.size() >= 2 && args.first() == QStringLiteral("--omit")) {
        omit << args.at(1);
        args = args.mid(2);
    }
    if (args.size() != 2) {
        std::fputs("Użycie: v5tgen [--omit <nazwa>]... <opis.xml> <szablon.v5t>\n", stderr);
        return 1;
    }
    QString error;
    const int code = v5tgen::Generate(args.at(0), args.at(1), error, omit);
    if (code != 0)
        std::fprintf(stderr, "v5tgen: %s\n", error.toLocal8Bit().constData());
    return code;
}
