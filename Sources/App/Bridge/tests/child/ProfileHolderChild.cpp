// A second Orvo process for the profile-lock tests: ProfileHolderChild
// <profile>. Starts the engine bridge on the profile, prints "up" (or
// "error <domain> <code>", "error none" when no error is given), holds it
// until standard input ends, then terminates it.
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "App/Bridge/ZVEngine.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        return 2;
    }
    std::optional<orvo::AppError> error;
    if (!orvo::ZVEngine::createEngineInstanceWithApplicationProfile(QString::fromLocal8Bit(argv[1]),
                                                                    false, &error)) {
        if (error) {
            std::cout << "error " << error->domain.toStdString() << " " << error->code << std::endl;
        } else {
            std::cout << "error none" << std::endl;
        }
        return 1;
    }
    std::cout << "up" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    orvo::ZVEngine::sharedEngine()->terminate();
    return 0;
}
