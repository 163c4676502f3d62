// The bug report: the form's fields in a note, the logs and the note zipped
// by the log collector, and the zip posted to the report endpoint. An
// unsent zip stays where the user is told it is.
#include <mbedtls/base64.h>

#include <fstream>

#include "gui/controller_impl.hpp"
#include "gui/http_client.hpp"
#include "gui/launcher_text.hpp"
#include "gui/maintenance_text.hpp"
#include "gui/settings_file.hpp"
#include "gui/text.hpp"

#ifndef WEXHOLLOW_DOWNLOAD_HOST
#error "WEXHOLLOW_DOWNLOAD_HOST is a build setting"
#endif

namespace wexhollow::gui {

namespace fs = std::filesystem;

namespace {

// The upload limit in bytes; a larger zip is kept for the user and never posted.
constexpr uint64_t report_size_limit = 26214400;
const char* const busy_text = "Wexhollow is in the middle of something else. Send the report when that has finished.";

std::string base64(std::string_view bytes) {
    // The first call, with no output buffer, only reports the length needed. The second call fills
    // a buffer of that size, and the length it returns trims the string.
    size_t length = 0;
    mbedtls_base64_encode(nullptr, 0, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string out(length, '\0');
    mbedtls_base64_encode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &length,
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.resize(length);
    return out;
}

void remove_folder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// The form's fields and the version as compact JSON in Base64.
std::string report_summary(const std::string& name, const std::string& email, const std::string& description,
                           const std::string& version) {
    // The json object orders its keys alphabetically. The replace handler turns invalid UTF-8 into
    // replacement characters instead of throwing.
    const nlohmann::json summary = {{"description", description}, {"email", email}, {"name", name}, {"version", version}};
    return base64(summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

nlohmann::json Controller::send_report(const nlohmann::json& args) {
    Impl& c = *impl_;
    // The name and email are flattened to one line, and all three fields are cut to the same
    // limits (200, 254, 4000) that state_json sends to the page.
    const std::string name = cut_to_characters(single_line(string_at(args, "name")), 200);
    const std::string email = cut_to_characters(single_line(string_at(args, "email")), 254);
    const std::string description = cut_to_characters(string_at(args, "description"), 4000);
    // Only one task runs at a time; while another is running the call answers with an error and
    // saves nothing.
    if (!begin_task("report", "Collecting logs")) return error_answer(busy_text);
    Settings copy;
    {
        std::lock_guard lock(c.state_mutex);
        c.settings.report_name = name;
        c.settings.report_email = email;
        // The settings are copied under the lock and written to disk outside it, so the file write
        // never holds state_mutex.
        copy = c.settings;
    }
    write_settings(c.parts.paths.config, copy);
    // The strings are captured by value because the job outlives this call; c stays valid because
    // shutdown joins every worker before Impl goes.
    run_in_background([&c, name, email, description] { c.report_job(name, email, description); });
    return {{"ok", true}};
}

void Controller::Impl::report_job(const std::string& name, const std::string& email, const std::string& description) {
    const fs::path work = parts.temp / "wexhollow-report";
    // A folder left from an earlier report is cleared first, so the collector starts empty; errors
    // here are ignored.
    remove_folder(work);
    std::error_code ec;
    fs::create_directories(work, ec);
    const fs::path note = work / "report.txt";
    {
        std::ofstream out(note, std::ios::binary | std::ios::trunc);
        // The note uses CRLF line ends and reaches the collector through WEXHOLLOW_REPORT_NOTE. It
        // is deleted once the collector returns, so it only ends up inside the zip.
        out << "Wexhollow bug report\r\nversion: " << version << "\r\nname: " << name << "\r\nemail: " << email
            << "\r\n\r\n"
            << description << "\r\n";
    }
    auto cancel = [this] { return cancelled(); };
    const CollectedLogs logs = run_log_collector(
        *this, {{"WEXHOLLOW_LOGS_OUT", narrow_path(work)}, {"WEXHOLLOW_REPORT_NOTE", narrow_path(note)}}, cancel);
    fs::remove(note, ec);
    // A cancel during collection deletes the work folder and ends the task with a result, not an
    // error.
    if (cancelled()) {
        remove_folder(work);
        return owner.end_task("", "Stopped. Nothing was sent.");
    }
    // An empty written path means the collector failed, and its error text ends the task.
    if (logs.written.empty()) return owner.end_task(logs.error, "");
    const fs::path zip = widen_view(logs.written);
    const uint64_t size = file_size_or_zero(zip);
    // A size of 0 is treated as the zip not being there.
    if (size == 0)
        return owner.end_task("The logs could not be collected: " + base_name(logs.written) + " is not there.", "");

    // Where an unsent zip is kept, moved to the desktop when the collector named it.
    auto collected_logs_text = [&]() -> std::string {
        // A rename can fail, for example across volumes, so a copy followed by a remove is tried
        // next. If both fail, the zip stays in the work folder and that path is what the user is
        // told.
        fs::path kept = zip;
        if (!logs.desktop.empty()) {
            const fs::path target = widen_view(logs.desktop) / zip.filename();
            std::error_code e;
            fs::rename(zip, target, e);
            if (!e) {
                kept = target;
            } else if (fs::copy_file(zip, target, fs::copy_options::overwrite_existing, e)) {
                fs::remove(zip, e);
                kept = target;
            }
        }
        std::error_code e;
        // Removing a directory succeeds only when it is empty, so the folder goes when the zip was
        // moved out and stays when the zip is still in it.
        fs::remove(work, e);  // only when empty
        {
            std::lock_guard lock(state_mutex);
            task.path = narrow_path(kept);
        }
        if (kept != zip) return "The logs are saved on your desktop as " + narrow_path(kept.filename()) + ".";
        return "The logs are saved as " + narrow_path(zip) + ".";
    };

    // An oversized zip is never uploaded; it is kept, on the desktop where possible, and the task
    // ends with an error.
    if (size > report_size_limit) {
        const std::string where = collected_logs_text();
        return owner.end_task("The logs are too big to send as a report: " + megabytes_text(size) +
                                  " MB, and the most is " + megabytes_text(report_size_limit) + ". " + where +
                                  " Send that file instead.",
                              "");
    }
    {
        std::lock_guard lock(state_mutex);
        task.title = "Sending the report";
        task.detail.clear();
        task.done = 0;
        // The task switches to counting bytes so that report_upload_progress can fill done and
        // total.
        task.total = size;
    }
    owner.notify();
    const std::string summary = report_summary(name, email, description, version);
    std::string url = environment_value("WEXHOLLOW_REPORT_URL");
    // WEXHOLLOW_REPORT_URL, when set, replaces the endpoint built from the download host.
    if (url.empty()) url = std::string("https://") + WEXHOLLOW_DOWNLOAD_HOST + "/kcd2/report";
    Upload sent;
    if (parts.upload)
        sent = parts.upload(url, zip, {{"X-Wexhollow-Report", summary}},
                            [this](uint64_t done, uint64_t total) { report_upload_progress(done, total); }, cancel);
    else
        sent.error = "no way to upload";
    if (sent.stopped) {
        remove_folder(work);
        return owner.end_task("", "Stopped. Nothing was sent.");
    }
    const nlohmann::json answer = json_from_output(sent.body);
    if (sent.ok) {
        remove_folder(work);
        const std::string ref = answer_text(answer, "ref");
        // A reference is shown only when it is 1 to 16 ASCII letters or digits. Otherwise both the
        // log and the result say only that the report was sent.
        bool shown = !ref.empty() && ref.size() <= 16;
        for (char ch : ref)
            shown = shown && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'));
        fetch_log_line(shown ? "bug report sent, reference " + ref : "bug report sent");
        return owner.end_task("", shown ? "Sent, thank you. Reference " + ref + "." : "Sent, thank you.");
    }
    // A server message means the report was refused; without one, the transport error is reported.
    // In both cases the zip is kept and the user is told where it is.
    const std::string message = answer_text(answer, "message");
    fetch_log_line("bug report not sent: " + (sent.error.empty() ? std::string("no answer") : sent.error) +
                   (message.empty() ? "" : " (" + message + ")"));
    const std::string where = collected_logs_text();
    if (message.empty())
        return owner.end_task("The report could not be sent (" + sent.error + "). " + where +
                                  " Try again later, or send that file.",
                              "");
    owner.end_task("The report was not taken. " + message + " " + where, "");
}

// Called from the upload's progress callback on the worker thread; the page is woken only after
// the lock is released.
void Controller::Impl::report_upload_progress(uint64_t sent, uint64_t total) {
    {
        std::lock_guard lock(state_mutex);
        task.done = sent;
        task.total = total;
        task.detail = megabytes_text(sent) + " of " + megabytes_text(total) + " MB";
    }
    owner.notify();
}

}  // namespace wexhollow::gui
