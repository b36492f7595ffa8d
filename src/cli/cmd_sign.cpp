/*
 * Makes a signing key pair or signs one file, depending on the positional arguments. Both forms
 * share a single list argument, so CmdSign itself checks the combinations that the declaration
 * cannot express and gives exit status 2 for a wrong one. Failures of the key and signing
 * functions go through Fail and give 1. It works without OpenStore, so no data folder is touched
 * here.
 */
#include <iostream>

#include "cli/commands.h"
#include "update/signing.h"

namespace torvane::cli {
namespace {

int Fail(Context& ctx, const Status& failure) {
    ctx.err << "torvane-cli sign: " << failure.message().toStdString() << "\n";
    return 1;
}

int CmdSign(Context& ctx, const Values& values) {
    const std::vector<std::string>& args = values.List("ARGS");
    // Only exactly two arguments select this form: "sign keygen --key K" has one and signs a file
    // named keygen.
    if (args.size() == 2 && args[0] == "keygen") {
        if (values.Given("--key")) {
            ctx.err << "torvane-cli sign keygen: --key is for signing a file\n";
            return 2;
        }
        const Result<QString> publicKey = update::GenerateSigningKey(QString::fromStdString(args[1]));
        if (!publicKey)
            return Fail(ctx, publicKey.status());
        // The key goes on a line of its own at the end, so a script can take the last line of the
        // output.
        ctx.out << "private key: " << args[1] << "/" << update::kSigningKeyFile << " (keep it secret)\n"
                << "public key (UpdatePublicKey of deployment.ini):\n"
                << publicKey->toStdString() << "\n";
        return 0;
    }
    // The parser has already refused an empty list, so this catches a second argument that does
    // not belong to keygen, or a missing --key.
    if (args.size() != 1 || !values.Given("--key")) {
        ctx.err << "torvane-cli sign: give FILE --key KEY to sign a file, or keygen DIR to make a key pair\n";
        return 2;
    }
    const Result<QString> signature =
        update::SignFile(QString::fromStdString(args[0]), QString::fromStdString(values.Text("--key")));
    if (!signature)
        return Fail(ctx, signature.status());
    ctx.out << signature->toStdString() << "\n";
    return 0;
}

}  // namespace

const Command kSign{
    .name = "sign",
    .summary = "sign update files or make a signing key pair",
    .description =
        "torvane-cli sign keygen DIR\n"
        "    Makes a new key pair: the private key in DIR/update-signing.key (mode 0600; an existing one\n"
        "    is never replaced) and the public key, printed in base64 as the last line, for\n"
        "    UpdatePublicKey= in deployment.ini of the data folders that take updates.\n"
        "torvane-cli sign FILE --key KEY\n"
        "    Signs FILE (a program package, the engine update list, an engine record file) with the\n"
        "    private key file KEY and writes the signature to FILE.sig beside it.\n",
    .options = {TextOption("--key", "KEY", "the private key file to sign with")},
    .arguments = {ListArgument("ARGS", "keygen DIR, or FILE")},
    .run = CmdSign,
};

}  // namespace torvane::cli
