// The message a second start of the program hands the running copy, read from the local
// socket: any bytes give the files of a message or nothing; the files of a message are
// absolute names, and the message made again for them gives the same files. The other way
// round, any list of file names travels whole: the message made for them reads back as them.
// The running copy's answer, read by the second start as its bytes come: "taken" only for
// bytes that begin with the answer, whatever pieces they come in, and never for a message.
//
// Input: one byte of mode; 2 modulo 4: the rest is an answer; else even: the rest is a message;
// odd: the rest, parted at NUL bytes, is a list of UTF-8 file names.
#include "fuzzcommon.h"

#include "Q7CInstMessage.h"

#include <QFileInfo>

#include <algorithm>

namespace {

QStringList absolute(const QStringList& files)
{
    QStringList out;
    for (const QString& f : files)
        out << QFileInfo(f).absoluteFilePath();
    return out;
}

void travels(const QStringList& files)
{
    QStringList read;
    const bool ok = instmsg::ParseActivationMessage(instmsg::ActivationMessage(files), read);
    if (!ok || read != absolute(files))
        fprintf(stderr, "%lld names did not travel whole\n", (long long)files.size());
    Q7_FUZZ_CHECK(ok);
    Q7_FUZZ_CHECK(read == absolute(files));
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if ((data[0] & 3) == 2) {
        const instmsg::Answer whole = instmsg::ReadAnswer(rest);
        Q7_FUZZ_CHECK((whole == instmsg::Answer::Taken) == rest.startsWith(instmsg::TakenAnswer()));
        // Read as it comes: a beginning already decided stays so.
        for (qsizetype n = 0; n <= std::min<qsizetype>(rest.size(), 64); ++n) {
            const instmsg::Answer part = instmsg::ReadAnswer(rest.left(n));
            Q7_FUZZ_CHECK(part == instmsg::Answer::Incomplete || part == whole);
        }
        QStringList files;
        if (instmsg::ParseActivationMessage(rest, files))
            Q7_FUZZ_CHECK(whole == instmsg::Answer::Other);
        return 0;
    }
    if ((data[0] & 1) == 0) {
        QStringList files;
        if (!instmsg::ParseActivationMessage(rest, files)) {
            Q7_FUZZ_CHECK(files.isEmpty());
            return 0;
        }
        for (const QString& f : files)
            Q7_FUZZ_CHECK(!f.isEmpty() && QFileInfo(f).isAbsolute());
        travels(files);
        return 0;
    }
    QStringList names;
    for (const QByteArray& part : rest.split('\0'))
        if (!part.isEmpty())
            names << QString::fromUtf8(part);
    travels(names);
    return 0;
}
