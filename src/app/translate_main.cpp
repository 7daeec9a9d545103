// drivetown-translate: fills the Russian texts of a scene's labels through the machine-translation
// service and writes them to the game's text table.
#include <CLI/CLI.hpp>
#include <sysexits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/http_curl.h"
#include "backends/settings_memory.h"
#include "content/game_scenes.h"
#include "content/text_table.h"
#include "engine/world.h"
#include "localisation/do_not_translate.h"
#include "localisation/game_translator.h"
#include "localisation/language_manager.h"
#include "localisation/text_language.h"
#include "platform/settings.h"

namespace {

using VoskelTranslation::GameTranslator;
using VoskelTranslation::TextLanguage;

// Defaults for the command line, which main overwrites from the arguments. The scene has no usable
// default, so main makes it required; timeout is in seconds and covers the whole pass, not a
// single request.
struct Options {
    int scene = -1;
    std::string service = std::string(GameTranslator::DEFAULT_SERVICE_URL);
    std::string table = DRIVETOWN_TEXT_TABLE;
    int batchAmount = 150;
    double timeout = 300;
    bool dryRun = false;
    std::string show;
    bool verbose = false;
};

// Counts the answered batches and passes the translator's error lines on.
class PassLog final : public engine::LogSink {
public:
    explicit PassLog(bool verbose) : verbose(verbose) {}
    // The counters are driven by the wording of the log lines: a debug line must be exactly "Got
    // ans" to count as an answered batch, and an error line must begin with "ERROR:" to count as a
    // failed one. Changing either text in the translator would silently break the progress bar or
    // the exit status. Other error lines are printed but not counted, and counting works without
    // verbose too.
    void Write(const engine::LogLine& line) override {
        if (line.level == engine::LogLevel::Debug && line.text == "Got ans") ++answered;
        if (line.level == engine::LogLevel::Error) {
            if (line.text.starts_with("ERROR:")) ++failed;
            std::fprintf(stderr, "%s\n", line.text.c_str());
        } else if (verbose) {
            std::fprintf(stderr, "%s\n", line.text.c_str());
        }
    }
    int answered = 0;
    int failed = 0;

private:
    bool verbose;
};

// Walks from the object up to its root and puts each parent's name in front, so a Label under Menu
// under Canvas gives "Canvas/Menu/Label".
std::string PathOf(const engine::GameObject& object) {
    std::string path = object.name;
    for (const engine::Transform* up = object.transform().parent(); up; up = up->parent()) {
        path = up->gameObject().name + "/" + path;
    }
    return path;
}

// Collects the roots into a list of their own, so the caller can change the objects without
// walking the engine's list at the same time. Empty entries in that list are skipped.
std::vector<engine::GameObject*> SceneRoots() {
    std::vector<engine::GameObject*> roots;
    for (engine::GameObject* object : engine::detail::AllObjects()) {
        if (object && !object->transform().parent()) roots.push_back(object);
    }
    return roots;
}

// An empty optional means the run must stop, and the reason has already been printed. A file that
// does not exist counts as an empty table, which lets the first run create it.
std::optional<content::TextTable> ReadTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (!std::filesystem::exists(path)) return content::TextTable{};
        std::fprintf(stderr, "drivetown-translate: cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string problem;
    std::optional<content::TextTable> table = content::TextTable::ParseFile(file, &problem);
    if (!table) std::fprintf(stderr, "drivetown-translate: %s: %s\n", path.c_str(), problem.c_str());
    return table;
}

// Serialises before touching the disk, so a table that cannot be written out leaves no temporary
// file behind. False means the reason has already been printed.
bool WriteTable(const content::TextTable& table, const std::string& path) {
    std::string problem;
    const std::optional<std::string> file = table.SerialiseFile(&problem);
    if (!file) {
        std::fprintf(stderr, "drivetown-translate: %s\n", problem.c_str());
        return false;
    }
    // Written aside and moved in, so an interrupted run leaves the old table whole.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << *file;
        // Flushing here brings out a failed write, such as on a full disk, while the old table is
        // still in place. The block then closes the stream before the rename.
        if (!out.flush()) {
            std::fprintf(stderr, "drivetown-translate: cannot write %s\n", temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    // The temporary file lies in the same directory as the table, so the rename stays within one
    // file system and replaces the old file in one step. With the error code passed in, a failure
    // is reported below instead of thrown.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::fprintf(stderr, "drivetown-translate: cannot replace %s: %s\n", path.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

// The stand-in runs on this machine over plain HTTP; anything else must be HTTPS.
bool AcceptableService(const std::string& url) {
    // An address that cannot be parsed is refused, the same as one with the wrong scheme.
    const std::optional<engine::HttpDestination> destination = engine::CurlDestinationOf(url);
    if (!destination) return false;
    if (destination->scheme == "https") return true;
    const std::string& host = destination->host;
    return destination->scheme == "http" && (host == "localhost" || host == "[::1]" || host.starts_with("127."));
}

void PrintBar(int done, int total) {
    constexpr int kWidth = 30;
    // Rounds down: 1 of 4 batches gives 1 * 30 / 4 = 7 filled cells and 23 empty ones. With no
    // batches the bar is full, which also avoids dividing by zero. done must stay between 0 and
    // total, or one of the two lengths turns negative and becomes huge when cast.
    const int filled = total == 0 ? kWidth : done * kWidth / total;
    std::printf("[%s%s] %d/%d batches\n", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(kWidth - filled), '-').c_str(), done, total);
    std::fflush(stdout);
}

int Show(const std::vector<engine::GameObject*>& objects, const std::string& language) {
    // RefreshText takes no language, so the choice goes into the settings before the labels are
    // refreshed. Run gives the world a settings store in memory, so the choice ends with the
    // process.
    engine::Settings::SetString(VoskelTranslation::LanguageManager::LANGUAGE_KEY, language);
    for (engine::GameObject* object : objects) {
        if (TextLanguage* marker = object->GetComponent<TextLanguage>()) marker->RefreshText();
    }
    for (engine::GameObject* object : objects) {
        // The rich label is looked for first, so an object with both kinds prints one line.
        // Objects with neither print nothing.
        if (const auto* rich = object->GetComponent<engine::RichTextLabel>()) {
            std::printf("%s: %s\n", PathOf(*object).c_str(), rich->GetText().c_str());
        } else if (const auto* plain = object->GetComponent<engine::UIText>()) {
            std::printf("%s: %s\n", PathOf(*object).c_str(), plain->text.c_str());
        }
    }
    return 0;
}

// Checks the address and the table before building a world, then opens the scene and takes one of
// three ways: show the labels, list the requests, or send them and save the answers. The result is
// the process's exit code: EX_USAGE for a bad address or scene, EX_DATAERR for an unreadable
// table, EX_CANTCREAT for a failed save, and EX_UNAVAILABLE for a timeout or failed requests.
int Run(const Options& options) {
    if (!AcceptableService(options.service)) {
        std::fprintf(stderr, "drivetown-translate: the service must be an https address (plain http only on this machine): %s\n",
                     options.service.c_str());
        return EX_USAGE;
    }
    std::optional<content::TextTable> table = ReadTable(options.table);
    if (!table) return EX_DATAERR;

    // Shared with the world, which writes to it as a log sink, while this function reads its
    // counters during and after the pass.
    auto log = std::make_shared<PassLog>(options.verbose);
    engine::WorldServices services;
    services.isPlaying = false;
    services.clock = std::make_unique<engine::RealClock>();
    services.settings = std::make_unique<engine::MemorySettingsStore>();
    services.http = std::make_unique<engine::CurlHttp>();
    services.logSinks.push_back(log);
    engine::World world(std::move(services));
    // The scenes' own game server is never reached: nothing of the scene runs.
    content::RegisterGameScenes(world, {"https://game.invalid/", "NONE", false});
    world.MakeCurrent();
    // The scene is built with the table on disk, which may be newer than this program's.
    content::SetSceneTexts(std::make_shared<const content::TextTable>(*table));
    world.OpenScene(options.scene);
    // OpenScene's outcome is read from the active scene: another index or an empty name means the
    // requested scene was not opened.
    if (world.ActiveScene().buildIndex != options.scene || world.ActiveScene().name.empty()) {
        std::fprintf(stderr, "drivetown-translate: no scene with build index %d\n", options.scene);
        return EX_USAGE;
    }
    world.MakeCurrent();
    std::string service = options.service;
    // The request path starts with its own slash.
    while (service.ends_with('/')) service.pop_back();
    GameTranslator::ServiceURL.get() = service;

    // Objects marked to be left alone keep their texts; their children are gathered as usual.
    std::vector<engine::GameObject*> objects;
    for (engine::GameObject* object : content::SceneObjects()) {
        if (!object->GetComponent<VoskelTranslation::DoNotTranslate>()) objects.push_back(object);
    }
    std::printf("Scene %d (%s): %zu objects\n", options.scene, world.ActiveScene().name.c_str(), objects.size());
    // Leaves before a translator exists, so showing the labels sends no request and writes no
    // table.
    if (!options.show.empty()) return Show(objects, options.show);

    // The scene stands still while the pass runs, as in an editor.
    for (engine::GameObject* root : SceneRoots()) root->SetActive(false);
    // Created after the scene's roots are switched off, so the translator's own object is not
    // switched off with them.
    GameTranslator* translator = nullptr;
    world.Build([&] { translator = engine::CreateObject("Translator")->AddComponent<GameTranslator>(); });
    world.MakeCurrent();
    // Must be set before the pass starts, and the batch count below relies on the same value.
    translator->BatchAmount = options.batchAmount;
    const engine::RoutineHandle pass = translator->StartTranslationProcess(objects);
    std::printf("%s\n", translator->LabelText.c_str());

    // The lower bound of 1 keeps the division below from dividing by zero and the dry-run loop
    // from standing still.
    const std::size_t batchAmount = static_cast<std::size_t>(std::max(translator->BatchAmount, 1));
    const std::size_t toSend = translator->textTranaltions.size();
    // Rounds up, so a part-filled last batch counts: 301 texts at 150 a batch give (301 + 149) /
    // 150 = 3.
    const int batches = static_cast<int>((toSend + batchAmount - 1) / batchAmount);
    if (options.dryRun) {
        // The pass was started here just to gather the texts. It is stopped before the world takes
        // a step, and this branch leaves the table alone.
        translator->StopRoutine(pass);
        std::printf("Would send %zu texts in %d requests:\n", toSend, batches);
        // For 301 texts at 150 a batch the starts are 0, 150 and 300, and the min below cuts the
        // last batch to one text.
        for (std::size_t from = 0; from < toSend; from += batchAmount) {
            const std::vector<GameTranslator::TextTranaltion> batch(
                translator->textTranaltions.begin() + static_cast<std::ptrdiff_t>(from),
                translator->textTranaltions.begin() + static_cast<std::ptrdiff_t>(std::min(from + batchAmount, toSend)));
            std::printf("GET %s\n", GameTranslator::RequestURL(GameTranslator::BatchSource(batch), "ru").c_str());
        }
    } else {
        std::printf("Sending %zu texts in %d requests\n", toSend, batches);
        PrintBar(0, batches);
        // The steady clock keeps the deadline in place when the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout);
        int shown = 0;
        while (translator->IsRunning(pass)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "drivetown-translate: the service did not answer within %.0f s\n", options.timeout);
                // Returns before the table is written, so answers that came in before the deadline
                // are dropped as well.
                return EX_UNAVAILABLE;
            }
            // The pass is a routine of the world, so it is the steps taken here that carry it
            // forward.
            world.Step();
            world.MakeCurrent();
            if (log->answered != shown) PrintBar(shown = log->answered, batches);
            // A short rest between steps, so waiting for the network does not keep a processor
            // core busy.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        int written = 0;
        for (engine::GameObject* object : objects) {
            const TextLanguage* marker = object->GetComponent<TextLanguage>();
            // Skipped before the table is touched, because looking up a missing row below would
            // add an empty one.
            if (!marker || marker->_textENG.empty() || marker->_textRU.empty() || !marker->IsTranslated()) continue;
            // Rows are keyed by the English text, so labels with the same English share a row and
            // the last one visited decides it. A new row starts out empty and therefore counts as
            // changed.
            std::string& russian = table->rows[marker->_textENG];
            if (russian != marker->_textRU) ++written;
            russian = marker->_textRU;
        }
        // When nothing has changed, the file is not rewritten.
        if (written > 0 && !WriteTable(*table, options.table)) return EX_CANTCREAT;
        std::printf("Wrote %d new texts to %s (%zu in all)\n", written, options.table.c_str(), table->rows.size());
    }

    std::printf("Set aside for manual translation: %zu\n", translator->_requireManualTranslation.size());
    for (const engine::Ref<TextLanguage>& marker : translator->_requireManualTranslation) {
        // A reference may have lost its object by now, so the list can be shorter than the count
        // printed above it.
        if (marker) std::printf("  %s: %s\n", PathOf(marker->gameObject()).c_str(), marker->GetDefaultText().c_str());
    }
    // Checked after the save, so the batches that did succeed are kept even though the run reports
    // failure.
    if (log->failed > 0) {
        std::fprintf(stderr, "drivetown-translate: %d of %d requests failed; their texts are left as they were\n",
                     log->failed, batches);
        return EX_UNAVAILABLE;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Fills the Russian texts of a scene's labels through the machine-translation service and writes "
                 "them to the game's text table."};
    app.add_option("--scene", options.scene, "Build index of the scene")->required();
    app.add_option("--service", options.service, "Base address of the translation service")->capture_default_str();
    app.add_option("--table", options.table, "The text table to read and write")->capture_default_str();
    app.add_option("--batch", options.batchAmount, "Texts per request")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--timeout", options.timeout, "Seconds the whole pass may take")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_flag("--dry-run", options.dryRun, "Show the requests that would be sent; change nothing");
    app.add_option("--show", options.show, "Print what the scene's labels show in this language (RU or ENG), with the table applied")
        ->check(CLI::IsMember({"RU", "ENG"}));
    app.add_flag("--verbose", options.verbose, "Print the translator's debug lines");
    // On bad arguments, and for --help, this macro returns from main with the parser's exit code,
    // so Run gets options that have passed the checks above.
    CLI11_PARSE(app, argc, argv);
    return Run(options);
}
