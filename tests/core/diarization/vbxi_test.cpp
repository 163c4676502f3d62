// The clustering entry on synthetic chunks whose outcome is certain: two tight
// speaker clouds far apart and a PLDA near identity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "diarization/vbxi.hpp"
#include "parity_env.hpp"

namespace {

using namespace wexhollow;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// mean1 = 0, mean2 = 0, lda keeps the first 128 dimensions, mu = 0, tr = I.
const PldaModel& identity_plda() {
    static const PldaModel model = [] {
        std::vector<double> mean1(256, 0.0), mu(128, 0.0), tr(128 * 128, 0.0), psi(128);
        std::vector<float> mean2(128, 0.0f), lda(256 * 128, 0.0f);
        for (int k = 0; k < 128; ++k) {
            lda[k * 128 + k] = 1.0f;
            tr[k * 128 + k] = 1.0;
            psi[k] = 4.0 - k * 0.02;
        }
        PldaModel m;
        vbx_setup(m, mean1.data(), 256, mean2.data(), 128, lda.data(), 256, 128, mu.data(), 128, tr.data(), 128,
                  psi.data(), 128, 128);
        return m;
    }();
    return model;
}

// Chunks of S local speakers and F frames. Each chunk holds two talkers, one
// alone in the first half and one in the second; every other local speaker is
// silent (NaN embedding, no activity).
struct Chunks {
    int32_t C, F, S, D;
    std::vector<float> embeddings, segmentations;
    std::vector<int> speaker;  // the true talker (0, 1, ...) per (c, s); -1 silent
    std::mt19937 gen{5};

    Chunks(int32_t chunks, int32_t frames = 20, int32_t locals = 3, int32_t dim = 256)
        : C(chunks), F(frames), S(locals), D(dim), embeddings(size_t(C) * S * D, kNaN),
          segmentations(size_t(C) * F * S, 0.0f), speaker(size_t(C) * S, -1) {}

    float* embedding(int32_t c, int32_t s) { return embeddings.data() + (size_t(c) * S + s) * D; }
    float& activity(int32_t c, int32_t f, int32_t s) { return segmentations[(size_t(c) * F + f) * S + s]; }

    // A point of talker `who`'s cloud: mass in its own block of 32 dimensions.
    void voice(int32_t c, int32_t s, int who) {
        std::normal_distribution<float> noise(0.0f, 0.01f);
        float* e = embedding(c, s);
        for (int32_t k = 0; k < D; ++k) e[k] = noise(gen) + (k / 32 == who ? 1.0f : 0.0f);
        speaker[size_t(c) * S + s] = who;
    }
    void talk(int32_t c, int32_t s, int who, int32_t from, int32_t to) {
        voice(c, s, who);
        for (int32_t f = from; f < to; ++f) activity(c, f, s) = 1.0f;
    }
    // Talkers 0 and 1, on local slots that swap from chunk to chunk.
    static Chunks two_clouds(int32_t chunks = 8, int32_t dim = 256) {
        Chunks ch(chunks, 20, 3, dim);
        for (int32_t c = 0; c < chunks; ++c) {
            ch.talk(c, c % 2, 0, 0, 10);
            ch.talk(c, 1 - c % 2, 1, 10, 20);
        }
        return ch;
    }

    std::vector<int8_t> run(const ClusteringConfig& config = {}, const PldaModel& plda = identity_plda()) const {
        std::vector<int8_t> hard;
        vbxi(plda, config, C, F, S, D, embeddings.data(), segmentations.data(), hard);
        return hard;
    }
};

// Every talker maps to one id of its own; silent local speakers get -2.
void expect_talkers_apart(const Chunks& ch, const std::vector<int8_t>& hard, size_t talkers) {
    ASSERT_EQ(hard.size(), ch.speaker.size());
    std::vector<int> id_of(talkers, -100);
    std::set<int> ids;
    for (size_t i = 0; i < hard.size(); ++i) {
        const int who = ch.speaker[i];
        if (who < 0) {
            EXPECT_EQ(hard[i], -2) << i;
            continue;
        }
        if (id_of[who] == -100) id_of[who] = hard[i];
        EXPECT_EQ(hard[i], id_of[who]) << i;
        ids.insert(hard[i]);
    }
    EXPECT_EQ(ids.size(), talkers);
    for (int id : ids) EXPECT_TRUE(id >= 0 && id < static_cast<int>(talkers)) << id;
}

std::string run_logged(const Chunks& ch, const ClusteringConfig& config = {}) {
    const test::ParityEnv env("1");
    testing::internal::CaptureStderr();
    ch.run(config);
    return testing::internal::GetCapturedStderr();
}

void expect_error(const Chunks& ch, const ClusteringConfig& config, const std::string& message,
                  const PldaModel& plda = identity_plda()) {
    std::vector<int8_t> hard(3, 7);
    try {
        vbxi(plda, config, ch.C, ch.F, ch.S, ch.D, ch.embeddings.data(), ch.segmentations.data(), hard);
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(hard, std::vector<int8_t>(size_t(ch.C) * ch.S, 0)) << message;
}

TEST(Vbxi, TwoCloudsGiveTwoClusters) {
    const Chunks ch = Chunks::two_clouds();
    const test::ParityEnv off(std::nullopt);
    testing::internal::CaptureStderr();
    const std::vector<int8_t> hard = ch.run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no diagnostics unless asked
    expect_talkers_apart(ch, hard, 2);
}

TEST(Vbxi, ParitySummaryLineIsStable) {
    const Chunks ch = Chunks::two_clouds();
    const std::string first = run_logged(ch);
    const std::regex line(
        R"(\[ORVALDI_PARITY\] vbxi C=8 F=20 S=3 dim=256 T_train=16 Kvb=2 max_hard_cluster=1 )"
        R"(vbx_iters=\d+ vbx_last_elbo_delta=\S+ fea_fp=[0-9a-f]{16}\n)");
    EXPECT_TRUE(std::regex_match(first, line)) << first;
    EXPECT_EQ(run_logged(ch), first);
}

TEST(Vbxi, TooFewTrainingEmbeddingsGiveZeros) {
    Chunks silent(2);
    ClusteringConfig config;
    config.cosine_metric = false;  // never reached
    EXPECT_EQ(run_logged(silent, config),
              "[ORVALDI_PARITY] vbxi skip: filtered_train_T=0 chunks=2 frames=20 speakers=3 dim=256\n");
    EXPECT_EQ(silent.run(config), std::vector<int8_t>(6, 0));
}

TEST(Vbxi, InfiniteEmbeddingDoesNotTrain) {
    Chunks ch = Chunks::two_clouds();
    ch.embedding(3, 0)[17] = std::numeric_limits<float>::infinity();
    const std::string logged = run_logged(ch);
    EXPECT_NE(logged.find(" T_train=15 Kvb=2 "), std::string::npos) << logged;
    const std::vector<int8_t> hard = ch.run();
    // Everything but the broken embedding keeps its talker's cluster.
    Chunks rest = ch;
    rest.speaker[3 * 3 + 0] = -1;
    std::vector<int8_t> others = hard;
    others[3 * 3 + 0] = -2;
    expect_talkers_apart(rest, others, 2);
}

TEST(Vbxi, SelectTrainingEmbeddings) {
    // F = 100 frames, limit 20: the local speaker's frames alone decide.
    struct Case {
        const char* name;
        int32_t alone;        // frames local speaker 0 talks alone
        bool shared_all;      // local speaker 0 also talks in every frame with speaker 1
        float bad;            // an element of speaker 0's embedding, 0 when fine
        bool kept;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{"alone 20", 20, false, 0.0f, true}, Case{"alone 19", 19, false, 0.0f, false},
                          Case{"never alone", 0, true, 0.0f, false}, Case{"NaN element", 50, false, kNaN, false},
                          Case{"infinite element", 50, false, inf, false},
                          Case{"negative infinity", 50, false, -inf, false}}) {
        Chunks ch(1, 100, 2, 4);
        ch.voice(0, 0, 0);
        ch.voice(0, 1, 1);
        ch.embedding(0, 0)[2] += c.bad;
        for (int32_t f = 0; f < 100; ++f) {
            if (c.shared_all) ch.activity(0, f, 0) = ch.activity(0, f, 1) = 1.0f;
            else if (f < c.alone) ch.activity(0, f, 0) = 1.0f;
            else ch.activity(0, f, 1) = 1.0f;
        }
        std::vector<int32_t> chunks, speakers;
        Eigen::MatrixXd X;
        select_training_embeddings(1, 100, 2, 4, ch.embeddings.data(), ch.segmentations.data(), 0.2, chunks,
                                   speakers, X);
        const bool kept = !speakers.empty() && speakers[0] == 0;
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(X.rows(), static_cast<Eigen::Index>(speakers.size())) << c.name;
        if (kept) {
            EXPECT_EQ(X(0, 1), static_cast<double>(ch.embedding(0, 0)[1])) << c.name;
        }
    }
}

TEST(Vbxi, SpeakerCountLimitsForceKMeans) {
    // One exact speaker on two clouds: everyone in cluster 0.
    const Chunks two = Chunks::two_clouds();
    ClusteringConfig one;
    one.num_speakers = 1;
    for (int8_t id : two.run(one)) EXPECT_TRUE(id == 0 || id == -2);

    // At least two speakers on one cloud: k-means splits it.
    Chunks single(6);
    for (int32_t c = 0; c < 6; ++c) single.talk(c, 0, 0, 0, 20);
    ClusteringConfig at_least_two;
    at_least_two.min_speakers = 2;
    std::set<int> ids;
    for (int8_t id : single.run(at_least_two)) ids.insert(id);
    EXPECT_EQ(ids, (std::set<int>{-2, 0, 1}));

    // More required speakers than training embeddings: one cluster each, the
    // rest zero centroids that nobody is nearest to.
    Chunks three(3, 20, 1);
    three.talk(0, 0, 0, 0, 20);
    three.talk(1, 0, 1, 0, 20);
    three.talk(2, 0, 0, 0, 20);
    ClusteringConfig five;
    five.num_speakers = 5;
    EXPECT_EQ(three.run(five), (std::vector<int8_t>{0, 1, 2}));
}

TEST(Vbxi, ConstrainedAssignmentLeavesAnExtraSpeakerOut) {
    Chunks ch = Chunks::two_clouds();
    // Local speaker 2 of chunk 0 sounds like talker 0 and always overlaps.
    ch.voice(0, 2, 0);
    for (int32_t f = 0; f < 20; ++f) ch.activity(0, f, 2) = 1.0f;
    const std::vector<int8_t> hard = ch.run();
    const std::multiset<int> chunk0(hard.begin(), hard.begin() + 3);
    EXPECT_EQ(chunk0.count(-2), 1u);
    EXPECT_EQ(std::set<int>(chunk0.begin(), chunk0.end()), (std::set<int>{-2, 0, 1}));

    ClusteringConfig free;
    free.constrained_assignment = false;
    const std::vector<int8_t> nearest = ch.run(free);
    EXPECT_EQ(nearest[2], nearest[0]);  // both sound like talker 0
}

TEST(Vbxi, Errors) {
    const Chunks two = Chunks::two_clouds();
    ClusteringConfig nan_fa;
    nan_fa.Fa = std::numeric_limits<double>::quiet_NaN();
    expect_error(two, nan_fa, "VBx produced no speakers");

    ClusteringConfig euclidean;
    euclidean.cosine_metric = false;
    expect_error(two, euclidean, "vbxi: only the cosine metric is supported by this clustering");

    PldaModel short_psi = identity_plda();
    short_psi.plda_psi.conservativeResize(100);
    expect_error(two, {}, "PLDA phi shorter than PLDA feature dimension", short_psi);

    expect_error(Chunks::two_clouds(8, 255), {}, "embedding dimension mismatch for xvec_tf");

    ClusteringConfig many;
    many.num_speakers = 129;
    expect_error(two, many, "vbxi: 129 clusters do not fit the 8-bit cluster ids (at most 128)");
    many.num_speakers = 128;
    EXPECT_NO_THROW(two.run(many));

    // One talker alone in each of too many chunks.
    const int32_t over = kMaxTrainingEmbeddings + 1;
    Chunks crowd(over, 1, 1, 256);
    std::fill(crowd.embeddings.begin(), crowd.embeddings.end(), 0.5f);
    std::fill(crowd.segmentations.begin(), crowd.segmentations.end(), 1.0f);
    expect_error(crowd, {},
                 "vbxi: " + std::to_string(over) + " training embeddings are more than the " +
                     std::to_string(kMaxTrainingEmbeddings) + " the clustering can take");
}

}  // namespace
