/*
 * Geometry collects in two growing arrays under one open state and leaves as a single indexed draw
 * when the state changes or Flush is called. The adding methods go through Begin first, so their
 * base index is taken after a possible flush has emptied the arrays. The last batch stays pending
 * until Flush, which must therefore end a run of drawing.
 */
#include "engine/render/DrawBatcher.h"

namespace engine {

void DrawBatcher::Begin(const DrawState& state) {
    // Uniforms are not compared here, so those of the state that opened the batch serve all of it.
    if (open_ && state_.SameBatch(state)) return;
    Flush();
    state_ = state;
    open_ = true;
}

void DrawBatcher::Add(const DrawState& state, std::span<const Vertex> vertices, std::span<const uint32_t> indices) {
    if (vertices.empty() || indices.empty()) return;
    Begin(state);
    const auto base = static_cast<uint32_t>(vertices_.size());
    vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
    indices_.reserve(indices_.size() + indices.size());
    for (uint32_t i : indices)
        if (i < vertices.size()) indices_.push_back(base + i);
    // A stray index is dropped with its whole triangle's worth, never read past the vertices.
    indices_.resize(indices_.size() - indices_.size() % 3);
}

void DrawBatcher::AddQuad(const DrawState& state, const Vertex (&corners)[4]) {
    Begin(state);
    const auto base = static_cast<uint32_t>(vertices_.size());
    vertices_.insert(vertices_.end(), corners, corners + 4);
    const uint32_t quad[6] = {base, base + 1, base + 2, base + 2, base + 3, base};
    indices_.insert(indices_.end(), quad, quad + 6);
}

// The pointers hold until the next call that grows or clears the arrays. With 8 vertices gathered,
// the base is 8 and the caller writes 8 for its first vertex.
uint32_t DrawBatcher::Allocate(const DrawState& state, size_t vertexCount, size_t indexCount, Vertex*& vertices,
                               uint32_t*& indices) {
    Begin(state);
    const size_t base = vertices_.size(), first = indices_.size();
    vertices_.resize(base + vertexCount);
    indices_.resize(first + indexCount);
    vertices = vertices_.data() + base;
    indices = indices_.data() + first;
    return static_cast<uint32_t>(base);
}

void DrawBatcher::Flush() {
    if (!open_) return;
    if (!indices_.empty()) {
        // The call merely views the arrays, so they are cleared after Draw returns.
        DrawCall call;
        call.vertices = vertices_;
        call.indices = indices_;
        call.texture = state_.texture;
        call.program = state_.program;
        call.blend = state_.blend;
        call.scissor = state_.scissor;
        call.stencil = state_.stencil;
        call.stencilRef = state_.stencilRef;
        call.uniforms = state_.uniforms;
        call.extraTextures = state_.extraTextures;
        device_.Draw(call);
        ++callsSent_;
    }
    vertices_.clear();
    indices_.clear();
    open_ = false;
}

}  // namespace engine
