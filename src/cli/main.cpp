/*
 * Prepares the process, then passes the arguments after the program name to Run and returns its
 * exit code.
 */
#include <unistd.h>

#include <iostream>

#include <QCoreApplication>

#include "cli/cli.h"
#include "util/allocator.h"

int main(int argc, char** argv) {
    torvane::TuneAllocatorForPages();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("torvane-cli"));
    // Has to come before the first input or output on the standard streams.
    std::ios::sync_with_stdio(false);
    torvane::cli::Args args(argv + 1, argv + argc);
    torvane::cli::Context ctx{std::cout, std::cerr, std::cin, isatty(STDOUT_FILENO) != 0,
                              isatty(STDIN_FILENO) != 0};
    int rc = torvane::cli::Run(args, ctx);
    std::cout.flush();
    return rc;
}
