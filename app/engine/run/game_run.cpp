/*
 * Sets up and runs a session that follows the game. It locates the game's folders, clears the
 * mod's files, wires the voice's lip hooks, and opens the ear, the NPC database, the prefiller,
 * the knowledge base and the command model. It then builds the Session and the shared GameRun,
 * warms the world prefix, gives the Session its callbacks and the model its hold, starts the loop
 * thread, and reads typed lines on the calling thread until /quit or the end of input. Typed lines
 * raise main_waiting before taking the run's mutex, so background work in the loop gives way. The
 * declaration order makes destruction stop and join the loop before the hold, the run, the Session
 * and the folders go.
 */
#include "engine/run/game_run.hpp"

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include "engine/bounded_lines.hpp"
#include "engine/bridge/console_commands.hpp"
#include "engine/bridge/game_folders.hpp"
#include "engine/bridge/game_log_follower.hpp"
#include "engine/bridge/mod_files.hpp"
#include "engine/bridge/quest_console.hpp"
#include "engine/console.hpp"
#include "engine/director/session_director.hpp"
#include "engine/llm/prefiller.hpp"
#include "engine/run/game_hooks.hpp"
#include "engine/run/open_commands.hpp"
#include "engine/run/setup_knowledge.hpp"
#include "engine/run/status.hpp"
#include "engine/session/persona_source.hpp"
#include "engine/session/session.hpp"
#include "engine/voice/ear.hpp"
#include "engine/voice/stt_models.hpp"
#include "engine/world/npc_database.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "engine/write_failure_note.hpp"

namespace wexhollow {

namespace {

namespace fs = std::filesystem;

// A path as a stream writes it: quoted, inner quotes and backslashes escaped.
std::string path_in_quotes(const fs::path& path) {
    std::ostringstream out;
    out << path;
    return out.str();
}

// Null with no --mic, with no speech model found, or when the Ear cannot be made; every case but
// the first says why on standard error, and the run goes on without an ear.
std::unique_ptr<Ear> open_ear(const Args& args) {
    if (!args.mic) return nullptr;
    fs::path model = find_stt_model(args.stt_model);
    if (model.empty()) {
        std::cerr << "ear: no Wexhollow speech model found (medium-streaming-en in the wexhollow_voice cache); pass "
                     "--stt-model, or --no-mic\n";
        std::cerr.flush();
        return nullptr;
    }
    try {
        auto ear = std::make_unique<Ear>(model);
        print_line("ear: " + model_display_name(model) + " listens while the talk button is held");
        return ear;
    } catch (const std::exception& error) {
        std::cerr << ("ear: " + std::string(error.what()) + "\n");
        std::cerr.flush();
        return nullptr;
    }
}

// The measured rate of fresh prefill, and whether the model caches at all.
void warm_world_prefix(GameRun& run, Llm& model, const Args& args) {
    // The world goes to warm_world either way; the line announcing it prints only for a model that
    // caches.
    if (model.caches_prompt()) print_out("prefilling the world\n");
    WorldWarmup warm = run.prefiller.warm_world(run.world);
    run.prefill_rate = prefill_rate(warm);
    run.not_caching = !model.caches_prompt();
    const Timing& t = warm.world;
    if (!run.not_caching) {
        // The saving per conversation is tokens over rate: 3000 tokens at 1500 tok/s is 2.0s.
        if (t.restored_tokens > 0 && run.prefill_rate > 0)
            print_out("world:      %d tok restored from the state cache in %.2fs; they were computed at %.0f tok/s, "
                      "so that is %.1fs off every conversation\n",
                      t.prompt_tokens, t.prompt_seconds, run.prefill_rate, t.prompt_tokens / run.prefill_rate);
        else if (t.restored_tokens > 0)
            print_out("world:      %d tok restored from the state cache in %.2fs\n", t.prompt_tokens, t.prompt_seconds);
        else if (run.prefill_rate > 0)
            print_out(
                "world:      %d tok cached in %.2fs; this machine prefills fresh text at %.0f tok/s, so that is %.1fs "
                "off every conversation\n",
                t.prompt_tokens, t.prompt_seconds, run.prefill_rate, t.prompt_tokens / run.prefill_rate);
        else
            print_out("world:      %d tok, and the backend reported no timings, so nothing below will say what was "
                      "reused\n",
                      t.prompt_tokens);
        // A rewarm of 0 or less means the cache lives in this process; a positive one is the
        // seconds between the loop's checks.
        if (args.rewarm <= 0)
            print_out("cache:      ours, in this process, so nothing can drop it between conversations\n");
        else
            print_out("cache:      the backend's, so it is asked for again every %llds in case it was dropped\n",
                      static_cast<long long>(args.rewarm));
    } else {
        print_out("world:      not prefilled -- the model is an API, and nothing is sent to it before it is needed\n");
        print_out("guessing:   %s\n", args.guessing
                                          ? "ON (--guessing): replies are worked out ahead of the pick, and each is "
                                            "paid for"
                                          : "off, so every reply is asked for when it is wanted and paid for once");
        print_out("cache:      the server's own, if it keeps one; each reply says how much of its prompt the server "
                  "reports having had\n");
    }
    std::cout.flush();
}

void remove_older_memory_files(const fs::path& user) {
    for (const char* name : {"wexhollow_met.txt", "wexhollow_quests.txt"}) {
        // With no user folder, the names are relative to the working directory.
        fs::path path = user.empty() ? fs::path(name) : user / name;
        // The error_code form keeps a missing or unremovable file silent; only an actual removal
        // prints.
        std::error_code error;
        if (fs::remove(path, error)) print_line("removed:    " + path_in_quotes(path) + " -- the save keeps this now");
    }
}

void stop_loop(GameRun& run, std::thread& loop) {
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        run.stop = true;
        // Cleared under the mutex, so the loop, which checks stop at each lock, writes no
        // heartbeat after it.
        clear_heartbeat(run.mod, unix_seconds());
    }
    if (loop.joinable()) loop.join();
}

// Whatever leaves the run early, the loop thread is stopped and joined
// before anything it reaches is destroyed.
struct LoopJoin {
    GameRun& run;
    std::thread& loop;
    ~LoopJoin() {
        if (!loop.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(run.mutex);
            run.stop = true;
        }
        loop.join();
    }
};

// The voice outlives the run, and its face hooks point at the run's folders:
// they go before the folders do, waiting for a call in flight.
struct FaceHooksReset {
    Speaker* voice = nullptr;
    ~FaceHooksReset() {
        // Empty hooks replace the ones that reach the run's folders.
        if (voice) voice->set_face_hooks({});
    }
};

// The hold the run gave the model reaches its frame; it goes with it.
struct HoldReset {
    Llm& model;
    Speaker* voice;
    bool set = false;
    ~HoldReset() {
        if (!set) return;
        // The restored hold captures only the voice, which outlives the run, in place of the one
        // that reached the GameRun.
        if (voice) model.set_hold([voice = voice] { return voice->busy(); });
        else model.set_hold(nullptr);
    }
};

}  // namespace

void take_typed_line(GameRun& run, std::string_view line) {
    // Raised before waiting for the mutex, so background work under it gives way at its next
    // check; lowered as soon as the lock is held.
    run.main_waiting.exchange(true);
    std::lock_guard<std::mutex> lock(run.mutex);
    run.main_waiting.exchange(false);
    // A console command is never dropped for an ending conversation; a plain line is, and only
    // while a conversation is open.
    const bool command = is_console_command(line);
    const char* task = command ? "a console command" : "a typed line";
    try {
        // The player has already left the conversation the line was typed for.
        if (!command && run.session.open && conversation_ending(run)) {
            run.session.log(dropped_line_words(line));
            return;
        }
        // The callback lets the typed line hush the voice while the mutex is held.
        handle_typed_line(run.console, run.session, line, [&run] { hush_voice(run); });
    } catch (const std::exception& error) {
        report_task_failure(run, task, error);
    }
}

int run_with_game(const Args& args, Llm& model, const std::string& world, Speaker* voice, std::istream& in) {
    // 1-2: where the game is.
    GameFolders located;
    // The folder options fill in what is located; an empty root ends the run with status "failed"
    // and exit code 1.
    apply_folder_options(located, args.root, args.user, args.modid);
    if (located.root.empty()) {
        std::cerr << "wexhollow_app: cannot find the game. Pass --root.\n";
        std::cerr.flush();
        apply_status([](Status& s) {
            s.phase = "failed";
            s.error = "The game was not found. Choose its folder in Settings.";
        });
        return 1;
    }
    print_line("game at " + path_in_quotes(located.root));
    print_line("writing turns under " + path_in_quotes(located.user));

    // 4: the mod's folders, cleared of an earlier run's files.
    GameFolders mod;
    mod.root = located.root;
    mod.user = located.user;
    mod.mod_id = located.mod_id;
    // mod starts as a copy of the located folders and loses the files an earlier run left.
    clear_mod_files(mod);

    // 5: the mouth.
    FaceHooksReset face_reset;
    if (voice) {
        if (!args.henry_voice.empty()) print_line("voice: Henry's voice is " + args.henry_voice);
        if (size_t clips = voice->facial_clip_count(); clips > 0) {
            // On the voice's own threads: they touch only the folder paths and the files.
            const GameFolders* folders = &mod;
            // Shared by the hooks' copies, so every lip-file write failure is noted in one place.
            auto lip_failures = std::make_shared<WriteFailureNote>("the lip files", print_note);
            voice->set_face_hooks(Speaker::FaceHooks(
                Speaker::WriteHook([folders, lip_failures](const std::string& name, const std::string& text) {
                    WriteOutcome wrote = write_mod_file(*folders, name, text);
                    lip_failures->record(wrote.written, wrote.reason());
                }),
                Speaker::RemoveHook([folders](const std::vector<std::string>& names) { remove_mod_file(*folders, names); })));
            face_reset.voice = voice;
            print_line("mouth: " + std::to_string(clips) +
                       " of the game's facial clips to borrow while a line is spoken");
        } else {
            print_line("mouth: no facials.txt beside the voices, so the mod's own jaw beats");
        }
    }

    // 6-8: the ear, the status, the first heartbeat.
    std::unique_ptr<Ear> ear = open_ear(args);
    apply_status([&](Status& s) {
        s.voice = voice != nullptr;
        s.ear = ear != nullptr;
    });
    WriteFailureNote heartbeat_failures("the heartbeat", print_note);
    // The first heartbeat is written before the loop exists; later ones go through the same note
    // from the loop.
    WriteOutcome beat = heartbeat(mod, unix_seconds());
    heartbeat_failures.record(beat.written, beat.reason());

    // 9-11: the log, the NPC database, the prefiller.
    fs::path log_path = game_log_path(located);
    GameLogFollower follower(log_path);
    // A log that is not there yet is only noted; the loop's status reports whether it has opened.
    if (!follower.is_open()) print_line("waiting for " + path_in_quotes(log_path) + " to appear");
    NpcDatabase db(args.personas);
    // An unreadable database leaves everyone a stranger, and a failing count is only printed.
    if (db.is_open()) {
        try {
            print_line("personas: " + std::to_string(db.count_generated_names()) + " named souls in " +
                       path_in_quotes(db.path()));
        } catch (const DatabaseReadError& error) {
            print_line(std::string("personas: ") + error.what());
        }
    } else {
        print_line("personas: cannot read " + path_in_quotes(db.path()) + " (" + db.error() + ")");
        print_line("          everyone will be talked to as a stranger");
    }
    Prefiller prefiller(&model, args.options);

    // 15: the knowledge base and the command model; the Commanding's
    // director borrows the Knowing's embedder, so the Knowing goes last.
    // (Made before the Session so that it outlives it.)
    Knowing knowing;
    Commanding commanding;
    std::unique_ptr<SessionDirector> director;

    // 16: the Session.
    Session session(&model, &mod, &prefiller, args.options);
    QuestConsole console(db);
    // The run refers to every object above, so it is made after them and destroyed before them.
    GameRun run(args, session, follower, mod, db, prefiller, console, world, voice, ear.get());
    run.heartbeat_failures = &heartbeat_failures;
    // An error of the start-up (the API check's) stays until a reply comes whole.
    run.errors.add(process_status().current().error, StatusErrors::Until::reply_whole);

    // 12-14: the world prefix, the older memory files, the memory and greetings lines.
    warm_world_prefix(run, model, args);
    remove_older_memory_files(located.user);
    print_line("memory:     in the saved game, dumped by the mod before each conversation");
    print_line(std::string("greetings:  ") +
               (args.written_greetings ? "written where there are any, so the opening line is instant"
                                       : "GENERATED, even where a line was written -- expect a long first pause "
                                         "(--generated-greetings was given; leave it off to say the written line)"));

    // The knowledge base is set up before the command model, which borrows its embedder.
    knowing = setup_knowledge(args);
    commanding = open_commands(args, knowing.embedder.get());
    // A director exists only when the command model gave one.
    if (commanding.director) director = std::make_unique<SessionDirector>(*commanding.director);

    session.world = world;
    session.menu_on = args.menu;
    session.guessing = args.guessing;
    if (knowing.search) session.knowledge = knowing.search.get();
    if (director) session.director = director.get();
    // Persona lookups go through the database, and each persona read whole is noted as a
    // successful read.
    session.find_persona = noting_database_reads(run, make_persona_source(db, args.written_greetings));

    // 17-18: the callbacks, and the hold that lets a reply notice skips.
    HoldReset hold{model, voice, false};
    {
        // The hooks are made before the model's hold is set, then moved into the Session; a run
        // without a voice leaves the model's hold untouched.
        Session::Hooks hooks = make_game_hooks(run);
        if (voice) {
            model.set_hold(make_hold(run));
            hold.set = true;
        }
        session.hooks = std::move(hooks);
    }
    session.voiced = voice != nullptr;

    // 19: the numbers of a game already under way.
    auto [turns, hooks_run] = scan_log_tail(log_path, 67'108'864);
    // The log's tail is scanned before the loop starts, so the Session joins a game already under
    // way at its turn count and learns which hooks the log shows as already run.
    session.join_at_turn(turns);
    session.resume_hooks(hooks_run);

    // 20-22: the loop's own state and the thread.
    try {
        // A fingerprint that cannot be read stays empty, which turns the quest-set warning off.
        run.db_fingerprint = db.quest_set_fingerprint();
    } catch (const DatabaseReadError& error) {
        print_line(std::string("quests:     ") + error.what());
    }
    std::thread loop;
    // Declared after the thread, so on an early exit the join comes before std::thread's
    // destructor, which ends the program when its thread is still joinable.
    LoopJoin join{run, loop};
    // The thread starts only once the Session and the run are complete.
    loop = std::thread([&run] { run_game_loop(run); });
    print_out(
        "following the log. Type what the player says here, or in the game once their line is up; /help for the "
        "commands.\n");

    bool quit = false;
    // The callback notes an over-long typed line by its number and length.
    BoundedLineReader typed(in, [](int64_t number, int64_t length) {
        print_note(long_line_note("typed line " + std::to_string(number), length));
    });
    for (std::string line; typed.next(line);) {
        // A line typed on Windows ends in CR LF; the CR is part of the line end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // /quit stops at once; an empty line is skipped without touching the run.
        if (line == "/quit") {
            quit = true;
            break;
        }
        if (line.empty()) continue;
        take_typed_line(run, line);
    }
    // The end of input stops the run only with --quit-on-eof.
    if (!quit && args.quit_on_eof) {
        print_out("the keyboard closed (--quit-on-eof); stopping\n");
        quit = true;
    }
    if (quit) {
        // Set before stop_loop waits for the mutex, so a reply streaming under it ends at its next
        // piece.
        run.quitting = true;
        stop_loop(run, loop);
        apply_status([](Status& s) {
            s.phase = "stopped";
            s.talking_to.clear();
        });
    } else {
        print_out("no more typed input; still following the log. Stop me to quit.\n");
        // Without a quit, the loop keeps following the log, and this join returns only once the
        // loop sees a stop.
        loop.join();
    }
    return 0;
}

}  // namespace wexhollow
