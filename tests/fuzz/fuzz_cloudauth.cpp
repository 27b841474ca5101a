// The credential file "cloudauth.dat" through CloudAuthManager: the input as
// the file (decrypting arbitrary bytes), then the input encrypted with the
// build's pass phrases (parsing the decrypted text).
#include "cloudauthmanager.h"
#include "fuzzsupport.h"
#include "qaesencryption.h"

#include <QCryptographicHash>

namespace {

// The file beside the program, where the manager looks first.
Fuzz::MemoryFile *fileBesideProgram(const QString &programDir)
{
    auto *file = new Fuzz::MemoryFile;
    file->linkAt(programDir + QStringLiteral("/cloudauth.dat"));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString s_programDir = Fuzz::root() + QStringLiteral("/program");
    static Fuzz::MemoryFile *const s_file = fileBesideProgram(s_programDir);
    static const QByteArray key = QCryptographicHash::hash(TZ_CLOUDAUTH_KEY_PHRASE, QCryptographicHash::Sha256);
    static const QByteArray iv = QCryptographicHash::hash(TZ_CLOUDAUTH_IV_PHRASE, QCryptographicHash::Sha256);
    const QByteArray input = Fuzz::bytes(data, size);

    s_file->write(input);
    CloudAuthManager(s_programDir).getAppId(QStringLiteral("wkx"));

    s_file->write(QAESEncryption::encode(QAESEncryption::AES_256, QAESEncryption::CBC, input, key, iv));
    const CloudAuthManager manager(s_programDir);
    manager.getAppId(QStringLiteral("wkx"));
    manager.getAppKey(QStringLiteral("wkx"));
    manager.getAppSecret(QStringLiteral("wkx"));
    return 0;
}
