// A bench run's own HOME and XDG folders, under one temporary folder that
// goes with the object, set in the process environment.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

class BenchHome {
public:
    // `pathTemplate` as QTemporaryDir takes it; empty: the default one.
    explicit BenchHome(const QString& pathTemplate = QString())
        : dir_(pathTemplate.isEmpty() ? QTemporaryDir() : QTemporaryDir(pathTemplate)) {
        if (!dir_.isValid()) {
            return;
        }
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            const QString path = dir_.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            ::setenv(name, QFile::encodeName(path).constData(), 1);
        }
    }

    bool valid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    // Leaves the folders in place for a look after the run.
    void keep() { dir_.setAutoRemove(false); }

private:
    QTemporaryDir dir_;
};
