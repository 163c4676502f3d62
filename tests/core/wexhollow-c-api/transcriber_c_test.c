/* A transcriber through the C interface, as an outside C program uses it: the
 * library loaded with dlopen, the fixture streaming model loaded from its
 * folder with the call log on, a padded pocketsphinx recording fed in 100 ms
 * blocks, the stream stopped and transcribed once more, the text form read,
 * everything freed; and the layout of the transcript records. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-c-api/c_check.h"
#include "support/build_folders.h"

/* Same typed dlsym lookup as in the other C tests. */
#define LOOKUP(library, name) ((__typeof__(&name))dlsym(library, #name))

static const char kRecording[] =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";

/* The 16-bit mono samples of a plain WAV file as floats, with `pad` seconds
 * of silence before them (the speech runs to the end, so the stop completes
 * the last line). */
static float* read_padded_wav(const char* path, float pad, uint64_t* count) {
    /* The parser only walks RIFF chunks to the data chunk. It never reads the fmt chunk, so the
       file is taken to be 16-bit mono at 16 kHz. */
    FILE* file = fopen(path, "rb");
    if (!file) return NULL;
    unsigned char header[12];
    /* These 12 bytes are the RIFF header, read and passed over. */
    if (fread(header, 1, 12, file) != 12) {
        fclose(file);
        return NULL;
    }
    unsigned char chunk[8];
    uint32_t size = 0;
    while (fread(chunk, 1, 8, file) == 8) {
        /* The chunk size is read as little-endian from bytes 4 to 7 of the chunk header. */
        size = (uint32_t)chunk[4] | (uint32_t)chunk[5] << 8 | (uint32_t)chunk[6] << 16 | (uint32_t)chunk[7] << 24;
        if (memcmp(chunk, "data", 4) == 0) break;
        fseek(file, size, SEEK_CUR);
        /* Zeroing size here means a file with no data chunk ends the loop with size 0. The
           function then returns the padding alone. */
        size = 0;
    }
    const uint64_t samples = size / 2;
    /* A pad of 1.0 s gives 16000 leading silent samples. */
    const uint64_t padding = (uint64_t)(pad * 16000.0f);
    /* calloc leaves the padding at zero, which is the silence placed before the speech. */
    float* audio = calloc(samples + padding, sizeof(float));
    /* At least one byte is allocated, so an empty data chunk does not produce a NULL that reads as
       a failure. */
    int16_t* raw = malloc(size ? size : 1);
    if (!audio || !raw || fread(raw, 1, size, file) != size) {
        free(audio);
        free(raw);
        fclose(file);
        return NULL;
    }
    /* Dividing by 32768 maps the int16 range onto [-1, 1). */
    for (uint64_t i = 0; i < samples; ++i) audio[padding + i] = raw[i] / 32768.0f;
    free(raw);
    fclose(file);
    *count = samples + padding;
    return audio;
}

/* The fixture decoder's script: w3 to w9, then again from w3. */
static int follows_script(const char* text) {
    /* The expected word cycles w3 to w9, so word 7 expects w3 again. Words must be separated by
       single spaces. */
    int word = 0;
    const char* at = text;
    while (*at) {
        char expected[8];
        snprintf(expected, sizeof expected, "w%d", 3 + word % 7);
        const size_t length = strlen(expected);
        if (strncmp(at, expected, length) != 0) return 0;
        at += length;
        if (*at == ' ') ++at;
        ++word;
    }
    /* An empty string does not count as following the script. The caller lets empty line texts
       through separately. */
    return word > 0;
}

int main(void) {
    /* These sizes and offsets pin the transcript records' layout as C sees it. The numbers hold
       where pointers and uint64_t take 8 bytes. */
    CHECK(sizeof(transcript_t) == 16);
    CHECK(sizeof(transcript_line_t) == 88);
    CHECK(sizeof(speaker_span_t) == 40);
    CHECK(sizeof(transcript_word_t) == 24);
    CHECK(offsetof(transcript_line_t, audio_data_count) == 16);
    CHECK(offsetof(transcript_line_t, start_time) == 24);
    CHECK(offsetof(transcript_line_t, duration) == 28);
    CHECK(offsetof(transcript_line_t, id) == 32);
    CHECK(offsetof(transcript_line_t, is_complete) == 40);
    CHECK(offsetof(transcript_line_t, has_speakers_changed) == 44);
    CHECK(offsetof(transcript_line_t, speaker_spans) == 48);
    CHECK(offsetof(transcript_line_t, speaker_span_count) == 56);
    CHECK(offsetof(transcript_line_t, last_transcription_latency_ms) == 64);
    CHECK(offsetof(transcript_line_t, words) == 72);
    CHECK(offsetof(transcript_line_t, word_count) == 80);
    CHECK(offsetof(speaker_span_t, speaker_id) == 8);
    CHECK(offsetof(speaker_span_t, speaker_index) == 16);
    CHECK(offsetof(speaker_span_t, text_start) == 24);
    CHECK(offsetof(speaker_span_t, text_end) == 32);
    CHECK(offsetof(transcript_word_t, start) == 8);
    CHECK(offsetof(transcript_word_t, confidence) == 16);

    void* library = dlopen(build_speech_library(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", build_speech_library(), dlerror());
        return 1;
    }
    __typeof__(&wexhollow_load_transcriber_from_files) load = LOOKUP(library, wexhollow_load_transcriber_from_files);
    __typeof__(&wexhollow_create_stream) create_stream = LOOKUP(library, wexhollow_create_stream);
    __typeof__(&wexhollow_start_stream) start_stream = LOOKUP(library, wexhollow_start_stream);
    __typeof__(&wexhollow_stop_stream) stop_stream = LOOKUP(library, wexhollow_stop_stream);
    __typeof__(&wexhollow_free_stream) free_stream = LOOKUP(library, wexhollow_free_stream);
    __typeof__(&wexhollow_transcribe_add_audio_to_stream) add_audio =
        LOOKUP(library, wexhollow_transcribe_add_audio_to_stream);
    __typeof__(&wexhollow_transcribe_stream) transcribe = LOOKUP(library, wexhollow_transcribe_stream);
    __typeof__(&wexhollow_transcript_to_string) to_string = LOOKUP(library, wexhollow_transcript_to_string);
    __typeof__(&wexhollow_free_transcriber) free_transcriber = LOOKUP(library, wexhollow_free_transcriber);
    if (!load || !create_stream || !start_stream || !stop_stream || !free_stream || !add_audio || !transcribe ||
        !to_string || !free_transcriber) {
        fprintf(stderr, "missing transcriber exports\n");
        return 1;
    }
    uint64_t count = 0;
    float* audio = read_padded_wav(kRecording, 1.0f, &count);
    if (!audio) {
        fprintf(stderr, "cannot read %s\n", kRecording);
        return 1;
    }

    /* Capture starts before the load, so the call log the library writes is caught from the first
       export onward. */
    stderr_capture log;
    if (!start_capture(&log)) return 1;
    const option_t options[] = {{"log_api_calls", "true"}};
    char model[4096];
    snprintf(model, sizeof model, "%s/stt-streaming", build_fixtures_dir());
    const int32_t handle = load(model, 2, options, 1, WEXHOLLOW_INTERFACE_VERSION);
    const int32_t stream = create_stream(handle, 0);
    const int32_t started = start_stream(handle, stream);
    int fed = 1;
    /* Blocks are 1600 samples (100 ms at 16 kHz); the last block takes whatever is left. */
    for (uint64_t at = 0; at < count; at += 1600) {
        const uint64_t block = count - at < 1600 ? count - at : 1600;
        /* fed is ANDed on every call, so one failed add or transcribe anywhere clears it for good. */
        fed &= add_audio(handle, stream, audio + at, block, 16000, 0) == 0;
        /* Passing NULL as the output drives transcription without reading a transcript. */
        fed &= transcribe(handle, stream, 0, NULL) == 0;
    }
    /* Stopping and then transcribing once more should complete the last line, which the
       padding-before-speech layout leaves open until the stop. */
    const int32_t stopped = stop_stream(handle, stream);
    transcript_t* transcript = NULL;
    const int32_t last = transcribe(handle, stream, 0, &transcript);
    char* text = NULL;
    int lines_follow_script = 1, last_done = 0;
    uint64_t line_count = 0;
    if (transcript) {
        line_count = transcript->line_count;
        /* The text is copied before the stream and transcriber are freed, and it is checked only
           afterwards. */
        text = strdup(to_string(transcript));
        for (uint64_t i = 0; i < line_count; ++i)
            lines_follow_script &= transcript->lines[i].text &&
                                   (transcript->lines[i].text[0] == '\0' || follows_script(transcript->lines[i].text));
        if (line_count > 0) {
            const transcript_line_t* final_line = &transcript->lines[line_count - 1];
            /* The last line must be complete and also updated by this final call. */
            last_done = final_line->is_complete && final_line->is_updated;
        }
    }
    const int32_t freed = free_stream(handle, stream);
    free_transcriber(handle);
    static char lines[1 << 20];
    /* Capture ends only after every free, so the log also holds the free_transcriber call that is
       checked below. */
    stop_capture(&log, lines, sizeof lines);

    CHECK(handle >= 0);
    /* Stream IDs start at 1 for a new transcriber. */
    CHECK(stream == 1);
    CHECK(started == 0 && fed && stopped == 0 && last == 0 && freed == 0);
    CHECK(transcript != NULL);
    CHECK(line_count >= 1);
    CHECK(lines_follow_script);
    CHECK(last_done);
    if (text && transcript) {
        char expected[4096];
        /* The text form starts with the line count, for example "3 lines\n". */
        int n = snprintf(expected, sizeof expected, "%llu lines\n", (unsigned long long)line_count);
        CHECK(strncmp(text, expected, (size_t)n) == 0);
        const char* at = text + n;
        /* The records were lent until the next call; the text was copied. */
        CHECK(strchr(at, ':') != NULL);
        uint64_t rendered = 0;
        for (const char* p = at; *p; ++p) rendered += *p == '\n';
        /* Every line after the header ends in one newline, so the newline count must equal
           line_count. */
        CHECK(rendered == line_count);
        /* At least one line must show the script's first word right after an "s: " mark. */
        CHECK(strstr(at, "s: w3") != NULL);
    }
    CHECK(strstr(lines, "wexhollow_load_transcriber_from_files(path=") != NULL);
    CHECK(strstr(lines, "wexhollow_create_stream(transcriber_handle=") != NULL);
    CHECK(strstr(lines, "wexhollow_transcribe_add_audio_to_stream(") != NULL);
    CHECK(strstr(lines, "wexhollow_transcript_to_string(transcript=") != NULL);
    CHECK(strstr(lines, "wexhollow_free_transcriber(transcriber_handle=") != NULL);
    /* The captured call log is dumped only on failure, to show what the library did. */
    if (failures) fputs(lines, stderr);
    free(text);
    free(audio);
    return failures ? 1 : 0;
}
