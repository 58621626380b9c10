#include "app/TokenCommandUnit.h"

#include <cstdio>
#include <iostream>

#include "cli/command_line.h"
#include "settings/ApiTokensUnit.h"
#include "settings/ProgramFolderUnit.h"
#include "values/LocalDateTime.h"

namespace portello {

namespace {

std::string CreatedNow() {
    std::string text = FormatDateTime(LocalNow());
    text[10] = 'T';
    return text;
}

}  // namespace

int RunTokenCommand(int argc, char** argv) {
    auto app = vt::cli::MakeApp("portello",
                                "Portello, the PMS interface server. The command below manages the bearer tokens\n"
                                "of its HTTPS API; without a command the program starts as a server.");
    CLI::App* token = app->add_subcommand("token", "the bearer tokens of the HTTPS API (ApiTokens.txt)");
    token->require_subcommand(1);
    std::string folder;
    token->add_option("--folder", folder, "the program folder (default: PORTELLO_HOME, else the program's folder)");
    auto file = [&] {
        return TApiTokenFile((folder.empty() ? ProgramFolder() : std::filesystem::absolute(folder)) /
                             TProgramFiles::ApiTokensName);
    };

    std::string name, role;
    CLI::App* add = token->add_subcommand("add", "make a token for NAME with ROLE (pms, desk or read); printed once");
    add->add_option("NAME", name, "who uses it, e.g. pms or desk-1")->required();
    add->add_option("ROLE", role, "pms: the key requests; desk: those and the front-desk page; read: rows and health")
        ->required()
        ->check(CLI::IsMember({"pms", "desk", "read"}));
    vt::cli::SetAction(add, [&] {
        TApiTokenFile tokens = file();
        std::string text = tokens.Add(name, *ParseApiRole(role), CreatedNow());
        std::cout << text << std::endl;
        std::cerr << "portello token: made \"" << name << "\" (" << role << ") in " << tokens.File.string()
                  << "; the token above is shown only now\n";
        return 0;
    });

    std::string revoked;
    CLI::App* revoke = token->add_subcommand("revoke", "remove the token of NAME");
    revoke->add_option("NAME", revoked, "the token's name")->required();
    vt::cli::SetAction(revoke, [&] {
        if (!file().Revoke(revoked)) {
            std::cerr << "portello token revoke: no token named \"" << revoked << "\"\n";
            return 1;
        }
        std::cerr << "portello token: revoked \"" << revoked << "\"\n";
        return 0;
    });

    CLI::App* list = token->add_subcommand("list", "the tokens' names, roles, ids and dates");
    vt::cli::SetAction(list, [&] {
        for (const TApiToken& t : file().Read())
            std::printf("%-24s %-5s pt_%s_...  %s\n", t.Name.c_str(), std::string(ApiRoleName(t.Role)).c_str(),
                        t.Id.c_str(), t.Created.c_str());
        return 0;
    });
    vt::cli::AddHelpWord(token);
    return vt::cli::Run(*app, argc, argv);
}

}  // namespace portello
