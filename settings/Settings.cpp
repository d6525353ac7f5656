#include "omba/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace omba {
namespace {

constexpr char kAddressVariable[] = "OMBATELVORAXML_FEED_BASE_ADDRESS";

// Like .pgpass: a secret is only taken from a file that no one else can read or replace.
bool IsPrivateFile(const std::string& path, std::ostream& diagnostics) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) {
        diagnostics << "ombatelvoraxml: PasswordPreset ignored: " << path << " is not a regular file\n";
        return false;
    }
    if (status.st_uid != geteuid()) {
        diagnostics << "ombatelvoraxml: PasswordPreset ignored: " << path << " is not owned by you\n";
        return false;
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        diagnostics << "ombatelvoraxml: PasswordPreset ignored: " << path
                    << " has group or world access; run chmod 600 on it\n";
        return false;
    }
    return true;
}

// An INI value with a comma reads back as a list; the setting is the text as written.
std::string TextOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(',')).toStdString();
    return value.toString().toStdString();
}

}  // namespace

std::string SettingsFilePath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("OmbaTelvoraXml/OmbaTelvoraXml.conf")).toStdString();
}

Settings LoadSettings(std::ostream& diagnostics) {
    Settings settings;
    const std::string path = SettingsFilePath();
    if (QFile::exists(QString::fromStdString(path))) {
        QSettings file(QString::fromStdString(path), QSettings::IniFormat);
        if (file.status() != QSettings::NoError) {
            diagnostics << "ombatelvoraxml: cannot read the settings file " << path << "\n";
        }
        const QVariant address = file.value(QStringLiteral("FeedBaseAddress"));
        if (address.isValid()) {
            settings.feedBaseAddress = TextOf(address);
        }
        const QVariant password = file.value(QStringLiteral("PasswordPreset"));
        if (password.isValid() && IsPrivateFile(path, diagnostics)) {
            settings.passwordPreset = TextOf(password);
        }
    }
    if (const char* address = std::getenv(kAddressVariable); address != nullptr) {
        settings.feedBaseAddress = address;
    }
    return settings;
}

}  // namespace omba
