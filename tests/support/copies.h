#pragma once

// Copies in a backup folder made by hand: one the tool would take as its own (signed with the key of
// the state folder given), and others that it must not.
#include "change/copykey.h"
#include "change/copymanifest.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace handmade {

// Writes file with the text and, beside it, a manifest made for it; signed with the key that the
// tool run with XDG_STATE_HOME=stateHome uses when stateHome is given, else unsigned (as copies were
// before they were signed: format 1). Returns whether both were written.
inline bool writeCopy(const QString &file, const QByteArray &text, const std::string &time,
                      unsigned number = 0, const QString &stateHome = {})
{
    QFile out(file);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate) || out.write(text) != text.size() ||
        !out.flush())
        return false;
    fenkard::CopyManifest manifest;
    manifest.file = file.section('/', -1).toStdString();
    manifest.sha256 = fenkard::fileDigest(out.handle(), manifest.size);
    manifest.command = "drop";
    manifest.server = "127.0.0.1:3306";
    manifest.time = time;
    manifest.wholeDatabase = true;
    manifest.number = number;
    std::string described;
    if (stateHome.isEmpty()) {
        // The form before signing: no number, no signature.
        nlohmann::ordered_json json = nlohmann::ordered_json::parse(fenkard::manifestText(manifest));
        json.erase("number");
        json["format"] = 1;
        described = json.dump(2) + "\n";
    } else {
        const QByteArray before = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome));
        fenkard::signManifest(manifest, fenkard::CopyKey::made());
        if (before.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", before);
        described = fenkard::manifestText(manifest);
    }
    QFile manifestFile(file + QString::fromUtf8(fenkard::manifestSuffix));
    return manifestFile.open(QIODevice::WriteOnly) &&
           manifestFile.write(described.data(), qint64(described.size())) == qint64(described.size());
}

} // namespace handmade
