/*
 * Runs the segmentation model on one chunk of num_channels × chunk_num_samples samples, given as a
 * batch of one. The output must be a float32 tensor of shape [1, frames, speakers] whose element
 * count agrees with that shape. The first successful run stores frames and speakers in the engine,
 * and every later run must match them. The values are copied into a vector, and the time taken is
 * added to the engine's segmentation timing.
 */
#include <chrono>
#include <stdexcept>
#include <string>

#include "diarization/orvaldi_engine.hpp"

namespace wexhollow {

std::vector<float> OrvaldiEngine::run_segmentation_ort_single(const float* chunk) {
    const auto began = std::chrono::steady_clock::now();
    const int64_t shape[3] = {1, num_channels, chunk_num_samples};
    const size_t count = static_cast<size_t>(num_channels) * static_cast<size_t>(chunk_num_samples);
    const Ort::Value input = Ort::Value::tensor(memory_, const_cast<float*>(chunk), count * sizeof(float), shape, 3,
                                                ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    const char* input_names[] = {segmentation_input_name_.c_str()};
    const char* output_names[] = {segmentation_output_name_.c_str()};
    std::vector<Ort::Value> outputs = segmentation_session_.run(input_names, std::span(&input, 1), output_names);
    const Ort::Value& output = outputs.at(0);

    const std::vector<int64_t> dims = output.shape();
    if (dims.size() != 3 || dims[0] != 1) throw std::runtime_error("unexpected ORT output rank");
    // Another element type would be read past the runtime's buffer.
    const ONNXTensorElementDataType type = output.element_type();
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw std::runtime_error(std::string("run_segmentation_ort_single: the segmentation model gave ") +
                                 tensor_type_name(type) + " values, not float32");
    // The upper bounds keep the casts to int32 below exact; a zero-sized dimension is also
    // rejected here.
    if (dims[1] < 1 || dims[2] < 1 || dims[1] > INT32_MAX || dims[2] > INT32_MAX)
        throw std::runtime_error("run_segmentation_ort_single: the segmentation model gave an empty output");
    const auto frames = static_cast<int32_t>(dims[1]);
    const auto speakers = static_cast<int32_t>(dims[2]);
    // For example, 100 frames × 3 speakers must come with exactly 300 values.
    if (output.element_count() != static_cast<size_t>(frames) * speakers)
        throw std::runtime_error("run_segmentation_ort_single: the segmentation output's size does not match its "
                                 "shape");
    // The counts are fixed here because sessions pack every chunk's result into slots of
    // seg_num_frames × seg_num_speakers.
    if (seg_num_frames == 0) {
        seg_num_frames = frames;
        seg_num_speakers = speakers;
    } else if (frames != seg_num_frames || speakers != seg_num_speakers) {
        throw std::runtime_error("ORT output shape changed across chunks");
    }
    const auto* values = static_cast<const float*>(output.mutable_data());
    // The copy is needed because the output's buffer belongs to `outputs`, which is destroyed when
    // this function returns.
    std::vector<float> result(values, values + static_cast<size_t>(frames) * speakers);
    timings_.segmentation_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return result;
}

}  // namespace wexhollow
