// v5tgen <description.xml> <out.v5t>: builds a V5 template from its readable description.
#include "V5TemplateDesc.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fputs("Użycie: v5tgen <opis.xml> <szablon.v5t>\n", stderr);
        return 1;
    }
    QString error;
    const int code = v5tgen::Generate(args.at(1), args.at(2), error);
    if (code != 0)
        std::fprintf(stderr, "v5tgen: %s\n", error.toLocal8Bit().constData());
    return code;
}
