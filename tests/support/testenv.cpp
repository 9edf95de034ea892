#include "testenv.h"

#include <QDir>
#include <QTemporaryDir>

namespace q7test {

static QTemporaryDir& dir()
{
    static QTemporaryDir d(QDir::tempPath() + "/q7test-XXXXXX");
    return d;
}

QString tempDir() { return dir().path(); }

QString freshDir(const QString& name)
{
    QDir root(tempDir());
    QString path = root.filePath(name);
    QDir(path).removeRecursively();
    root.mkpath(name);
    return path;
}

}
