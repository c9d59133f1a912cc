#include "app/ProgramEnd.h"
#include "app/QtUserPort.h"
#include "app/SecretStore.h"
#include "db/Form1.h"
#include "db/odbc/OdbcDatabase.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    quenlow::TakeOverProgramEnd();
    quenlow::OdbcDatabase database;
    quenlow::QtUserPort user;
    const std::unique_ptr<quenlow::SecretStore> secrets = quenlow::MakeDesktopSecretStore();

    // The login window is the start-up window; its load may go on to the main window by itself.
    quenlow::Form1 login(database, user, *secrets);
    login.show();
    login.load();
    return app.exec();
}
