// The OpenGL ES 3.0 device, on whatever context is current (a window's or a headless
// one). Vertices stream through one buffer pair that is re-specified per draw, so the
// driver never waits on a buffer still in use; uniform locations are looked up once
// per program and name.
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "engine/render/GraphicsDevice.h"

namespace engine {
namespace {

// Location and declared type as the linked program reports them; the type picks the matching
// glUniform call in SetUniform.
struct Uniform {
    GLint location = -1;
    GLenum type = 0;
};

// A linked program with its lookups done once. A location of -1 means the shader has no such
// active uniform, and Draw then skips the upload.
struct Program {
    GLuint id = 0;
    GLint viewProjection = -1;
    GLint mainTexture = -1;
    // Every active uniform with its type, so a material's four floats go in as the shader
    // declared them (a float, a vec2, ...) instead of raising a GL error.
    std::unordered_map<std::string, Uniform> uniforms;

    const Uniform* Find(const std::string& name) const {
        auto it = uniforms.find(name);
        return it == uniforms.end() ? nullptr : &it->second;
    }
    // Fills the table by asking the linked program for its active uniforms, so id must be set and
    // the link must have succeeded.
    void ReadUniforms() {
        GLint count = 0;
        glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char name[256];
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(id, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
            std::string n(name, static_cast<size_t>(length));
            // GL reports an array by its first element, so "weights[0]" is stored as "weights".
            // The location is then that of element 0, the one element SetUniform writes.
            if (auto bracket = n.find('['); bracket != std::string::npos) n.resize(bracket);
            uniforms[n] = {glGetUniformLocation(id, n.c_str()), type};
        }
    }
};

// Works on the program in use, so glUseProgram must come first. It reads as many of the four
// floats as the declared type needs: a vec2 takes v[0] and v[1] and ignores the rest.
void SetUniform(const Uniform& u, const float* v) {
    switch (u.type) {
        case GL_FLOAT: glUniform1fv(u.location, 1, v); break;
        case GL_FLOAT_VEC2: glUniform2fv(u.location, 1, v); break;
        case GL_FLOAT_VEC3: glUniform3fv(u.location, 1, v); break;
        case GL_FLOAT_VEC4: glUniform4fv(u.location, 1, v); break;
        case GL_INT:
        // The cast cuts the fraction off, so 2.9 arrives as 2.
        case GL_BOOL: glUniform1i(u.location, static_cast<GLint>(v[0])); break;
        default: break;  // samplers and matrices are not set from material numbers
    }
}

// The GL objects of one offscreen target. The framebuffer and renderbuffer are owned here, while
// colour is an id in textures_ and has to be released through DestroyTexture.
struct Target {
    GLuint framebuffer = 0;
    GLuint depthStencil = 0;
    TextureId colour = 0;
};

// Returns a shader the caller must delete, or 0 with nothing left to free. The compiler's log is
// fetched on failure only, and only when the caller gave a place for it.
GLuint Compile(GLenum kind, const std::string& source, std::string* error) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    if (error) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The reported length counts the closing zero and may be 0 when there is no log. At least
        // one byte keeps the buffer a valid C string, and c_str() below then cuts off the padding.
        std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        *error = (kind == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + std::string(log.c_str());
    }
    glDeleteShader(shader);
    return 0;
}

class GlesGraphicsDevice final : public GraphicsDevice {
public:
    // Needs a current context. The vertex array and both buffers bound here stay bound for the
    // device's life, and Draw relies on that: it uploads and draws without binding them again.
    // Other code on the same context that binds its own must put these back.
    GlesGraphicsDevice() {
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glGenBuffers(1, &ibo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        // Attribute numbers 0, 1 and 2 are the contract with CreateProgram, which ties the
        // shader's input names to them before linking. Each pointer also records the vertex buffer
        // bound at this moment.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, position)));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
        // GL_TRUE scales the bytes to 0..1, so a colour byte of 255 reaches the shader as 1.0.
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, color)));
        const uint8_t white[4] = {255, 255, 255, 255};
        // One white pixel stands in for texture id 0 and for unknown ids, so a shader that
        // multiplies by its texture leaves plain vertex colours unchanged.
        glGenTextures(1, &white_);
        glBindTexture(GL_TEXTURE_2D, white_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        SetSampling(TextureFilter::Point, TextureWrap::Clamp);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // With no depth test, what is drawn later covers what came before, which is why the order
        // of draws must be kept. Without culling, quads show whichever way they wind, mirrored
        // ones included.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }

    // The context must still be current here. Colour textures of targets are entries of textures_,
    // so the second loop frees them and the first leaves them alone.
    ~GlesGraphicsDevice() override {
        for (auto& [id, t] : targets_) {
            glDeleteFramebuffers(1, &t.framebuffer);
            glDeleteRenderbuffers(1, &t.depthStencil);
        }
        for (auto& [id, tex] : textures_) glDeleteTextures(1, &tex);
        for (auto& [id, p] : programs_) glDeleteProgram(p.id);
        glDeleteTextures(1, &white_);
        glDeleteBuffers(1, &vbo_);
        glDeleteBuffers(1, &ibo_);
        glDeleteVertexArrays(1, &vao_);
    }

    const char* name() const override { return "gles"; }
    bool isNull() const override { return false; }
    int maxTextureSize() const override { return maxTextureSize_; }

    TextureId CreateTexture(int width, int height, const uint8_t* rgba, TextureFilter filter,
                            TextureWrap wrap) override {
        // Zero is the refusal value, which works because ids start at 1.
        if (width <= 0 || height <= 0 || width > maxTextureSize_ || height > maxTextureSize_) return 0;
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        // A null rgba reserves storage with undefined contents, as CreateTarget does for its
        // colour texture.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        SetSampling(filter, wrap);
        TextureId id = ++lastId_;
        textures_[id] = tex;
        sizes_[id] = {width, height};
        stats_.textures = static_cast<int>(textures_.size());
        return id;
    }

    // Replaces the whole image under the same id, so holders of the id need no notice. An unknown
    // id, null pixels or a new size out of range leave the texture as it was.
    void UpdateTexture(TextureId texture, int width, int height, const uint8_t* rgba) override {
        auto it = textures_.find(texture);
        if (it == textures_.end() || !rgba) return;
        auto& size = sizes_[texture];
        glBindTexture(GL_TEXTURE_2D, it->second);
        // An equal size overwrites the existing storage; another size specifies new storage.
        // Filter and wrap belong to the texture object and survive both.
        if (size.first == width && size.second == height) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        } else if (width > 0 && height > 0 && width <= maxTextureSize_ && height <= maxTextureSize_) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            size = {width, height};
        }
    }

    // Draws that still name the id afterwards sample white, since BindTexture no longer finds it.
    void DestroyTexture(TextureId texture) override {
        auto it = textures_.find(texture);
        if (it == textures_.end()) return;
        glDeleteTextures(1, &it->second);
        textures_.erase(it);
        sizes_.erase(texture);
        stats_.textures = static_cast<int>(textures_.size());
    }

    // Builds in stages and frees what the earlier ones made when a later one fails, so a return of
    // 0 leaves no GL object behind.
    ProgramId CreateProgram(const std::string& vertexSource, const std::string& fragmentSource,
                            std::string* error) override {
        GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, error);
        if (!vs) return 0;
        GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource, error);
        if (!fs) {
            glDeleteShader(vs);
            return 0;
        }
        GLuint prog = glCreateProgram();
        glAttachShader(prog, vs);
        glAttachShader(prog, fs);
        // Locations take effect at link time, so these calls must stay ahead of glLinkProgram. The
        // numbers match the attribute pointers set up in the constructor.
        glBindAttribLocation(prog, 0, "a_position");
        glBindAttribLocation(prog, 1, "a_uv");
        glBindAttribLocation(prog, 2, "a_color");
        glLinkProgram(prog);
        // An attached shader is only marked for deletion and lives on until its program is
        // deleted, so this is right whether or not the link succeeded.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = GL_FALSE;
        glGetProgramiv(prog, GL_LINK_STATUS, &ok);
        if (!ok) {
            if (error) {
                char log[1024] = {0};
                glGetProgramInfoLog(prog, sizeof log - 1, nullptr, log);
                *error = std::string("link: ") + log;
            }
            glDeleteProgram(prog);
            return 0;
        }
        Program p;
        p.id = prog;
        p.viewProjection = glGetUniformLocation(prog, "u_viewProjection");
        p.mainTexture = glGetUniformLocation(prog, "_MainTex");
        p.ReadUniforms();
        ProgramId id = ++lastId_;
        // Map entries keep their address when others are added or removed, which lets current_
        // point straight at one.
        programs_[id] = std::move(p);
        stats_.programs = static_cast<int>(programs_.size());
        return id;
    }

    void DestroyProgram(ProgramId program) override {
        auto it = programs_.find(program);
        if (it == programs_.end()) return;
        // A later program could be stored at the freed address and be taken for the one in use, so
        // Draw would skip glUseProgram. Clearing the pointer prevents that.
        if (current_ == &it->second) current_ = nullptr;
        glDeleteProgram(it->second.id);
        programs_.erase(it);
        stats_.programs = static_cast<int>(programs_.size());
    }

    // Makes a colour texture, a combined depth and stencil buffer and the framebuffer joining
    // them. The texture id passed out belongs to the target and dies with it in DestroyTarget. On
    // failure 0 is returned and *texture is left untouched.
    TargetId CreateTarget(int width, int height, TextureId* texture) override {
        TextureId colour = CreateTexture(width, height, nullptr, TextureFilter::Linear, TextureWrap::Clamp);
        if (!colour) return 0;
        Target t;
        t.colour = colour;
        glGenRenderbuffers(1, &t.depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glGenFramebuffers(1, &t.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[colour], 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depthStencil);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Building the target had to bind its framebuffer. Putting the earlier one back keeps a
        // target made in the middle of a frame from catching the draws that follow.
        glBindFramebuffer(GL_FRAMEBUFFER, boundFramebuffer_);
        if (!complete) {
            glDeleteFramebuffers(1, &t.framebuffer);
            glDeleteRenderbuffers(1, &t.depthStencil);
            DestroyTexture(colour);
            return 0;
        }
        TargetId id = ++lastId_;
        targets_[id] = t;
        stats_.targets = static_cast<int>(targets_.size());
        if (texture) *texture = colour;
        return id;
    }

    void DestroyTarget(TargetId target) override {
        auto it = targets_.find(target);
        if (it == targets_.end()) return;
        // Deleting the bound framebuffer would leave boundFramebuffer_ naming a dead object, which
        // CreateTarget might later bind again. Drawing therefore moves to the screen first, at the
        // size last given for it.
        if (boundFramebuffer_ == it->second.framebuffer) BindTarget(0, screenWidth_, screenHeight_);
        glDeleteFramebuffers(1, &it->second.framebuffer);
        glDeleteRenderbuffers(1, &it->second.depthStencil);
        DestroyTexture(it->second.colour);
        targets_.erase(it);
        stats_.targets = static_cast<int>(targets_.size());
    }

    // Also resets the viewport to the full size given, so a smaller viewport must be set after
    // this call. An id that is not found selects the screen, just as 0 does.
    void BindTarget(TargetId target, int width, int height) override {
        auto it = targets_.find(target);
        boundFramebuffer_ = it == targets_.end() ? 0 : it->second.framebuffer;
        // The screen's size is remembered for DestroyTarget, which has to return to the screen
        // without being told its size.
        if (!boundFramebuffer_) screenWidth_ = width, screenHeight_ = height;
        glBindFramebuffer(GL_FRAMEBUFFER, boundFramebuffer_);
        glViewport(0, 0, width, height);
    }

    void SetViewport(int x, int y, int width, int height) override { glViewport(x, y, width, height); }
    // Only stored here: uniforms belong to a program, so Draw uploads the matrix to whichever
    // program it uses.
    void SetViewProjection(const Matrix4x4& viewProjection) override { viewProjection_ = viewProjection; }

    // glClear obeys the write masks and the scissor, which earlier draws may have left
    // restrictive: a stencil write turns colour off, and an equality test sets the stencil mask to
    // 0. They are opened first. The viewport does not limit a clear, so the whole bound target is
    // filled.
    void Clear(const Color& color, bool clearColor, bool clearDepthAndStencil) override {
        GLbitfield bits = 0;
        if (clearColor) {
            glClearColor(color.r, color.g, color.b, color.a);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (clearDepthAndStencil) {
            glStencilMask(0xFF);
            glClearStencil(0);
            bits |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        }
        glDisable(GL_SCISSOR_TEST);
        if (bits) glClear(bits);
    }

    // Sets every state the call describes rather than trusting the previous draw, apart from the
    // program, which is cached. An empty call or an unknown program draws nothing and does not
    // count in the stats.
    void Draw(const DrawCall& call) override {
        if (call.indices.empty() || call.vertices.empty()) return;
        auto prog = programs_.find(call.program);
        if (prog == programs_.end()) return;
        Program& p = prog->second;
        if (current_ != &p) {
            glUseProgram(p.id);
            current_ = &p;
        }
        // The matrix goes up untransposed, so m must hold it column by column.
        if (p.viewProjection >= 0) glUniformMatrix4fv(p.viewProjection, 1, GL_FALSE, viewProjection_.m.data());
        BindTexture(0, call.texture);
        if (p.mainTexture >= 0) glUniform1i(p.mainTexture, 0);
        // Unit 0 belongs to the main texture, leaving units 1 to 7 for extras. A name the shader
        // does not have as a 2D sampler uses up no unit: of three extras with the second unknown,
        // the first gets unit 1 and the third unit 2.
        int unit = 1;
        for (const auto& [sampler, texture] : call.extraTextures) {
            const Uniform* u = p.Find(sampler);
            if (!u || u->type != GL_SAMPLER_2D || unit > 7) continue;
            BindTexture(unit, texture);
            glUniform1i(u->location, unit++);
        }
        // Texture creation and updates bind to whichever unit is active, so unit 0 is made active
        // again after the extras.
        glActiveTexture(GL_TEXTURE0);
        // Names the shader lacks are passed over. A uniform the call does not mention keeps the
        // value this program was last given, so callers should send each value that varies between
        // draws.
        for (const ShaderUniform& value : call.uniforms)
            if (const Uniform* u = p.Find(value.name)) SetUniform(*u, value.value);
        ApplyBlend(call.blend);
        ApplyScissor(call.scissor);
        ApplyStencil(call.stencil, call.stencilRef);
        // The data is copied before the call returns, so the caller may reuse its arrays at once.
        // A quad uploads 4 * 24 = 96 bytes of vertices and 6 * 4 = 24 bytes of indices.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(call.vertices.size_bytes()), call.vertices.data(),
                     GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(call.indices.size_bytes()),
                     call.indices.data(), GL_STREAM_DRAW);
        // With an index buffer bound, the last argument is an offset into it, so null means from
        // the start.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(call.indices.size()), GL_UNSIGNED_INT, nullptr);
        ++stats_.drawCalls;
        stats_.triangles += static_cast<int>(call.indices.size() / 3);
    }

    bool ReadPixels(int x, int y, int width, int height, std::vector<uint8_t>& rgba) override {
        if (width <= 0 || height <= 0 || x < 0 || y < 0) return false;
        // Four bytes per pixel, so 2 x 3 pixels need 24. Widening the first factor makes the
        // product a size_t before it can overflow an int. The vector is resized even when the read
        // then fails.
        rgba.resize(static_cast<size_t>(width) * height * 4);
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return glGetError() == GL_NO_ERROR;
    }

private:
    // Applies to the texture bound on the active unit, so it must follow glBindTexture. The
    // minifying filter has to be set: GL's default expects mipmaps, and a texture with just its
    // base level would count as incomplete.
    void SetSampling(TextureFilter filter, TextureWrap wrap) {
        const GLint f = filter == TextureFilter::Point ? GL_NEAREST : GL_LINEAR;
        const GLint w = wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, w);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, w);
    }

    // Leaves the given unit active, which Draw undoes once its extras are bound.
    void BindTexture(int unit, TextureId texture) {
        auto it = textures_.find(texture);
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, it == textures_.end() ? white_ : it->second);
    }

    void ApplyBlend(BlendMode mode) {
        if (mode == BlendMode::Opaque) {
            glDisable(GL_BLEND);
            return;
        }
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        switch (mode) {
            case BlendMode::Alpha:
                // Alpha gets its own factors so that coverage adds up in a target: 0.5 over 0.5
                // gives 0.5 + 0.5 * 0.5 = 0.75, where the colour factors would give 0.5.
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                break;
            case BlendMode::Premultiplied: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
            // Zero and one for alpha keep the destination's alpha, so a glow does not make a
            // render texture more opaque. Multiply does the same.
            case BlendMode::Additive: glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE); break;
            case BlendMode::Multiply: glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ZERO, GL_ONE); break;
            case BlendMode::Opaque: break;
        }
    }

    void ApplyScissor(const ScissorRect& s) {
        if (!s.enabled) {
            glDisable(GL_SCISSOR_TEST);
            return;
        }
        glEnable(GL_SCISSOR_TEST);
        // GL rejects a negative size and would keep the previous rectangle. Clamping to 0 makes
        // such a clip hide everything instead.
        glScissor(s.x, s.y, std::max(s.width, 0), std::max(s.height, 0));
    }

    // Each mode sets the colour mask, because Write turns colour off and the next draw would
    // otherwise stay invisible.
    void ApplyStencil(StencilMode mode, uint8_t ref) {
        switch (mode) {
            case StencilMode::Off:
                glDisable(GL_STENCIL_TEST);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                break;
            case StencilMode::Write:
                glEnable(GL_STENCIL_TEST);
                glStencilMask(0xFF);
                glStencilFunc(GL_ALWAYS, ref, 0xFF);
                // The third operation applies to fragments that pass, and GL_ALWAYS passes them
                // all, so ref is stored wherever the shape covers and does not discard.
                glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                break;
            case StencilMode::Equal:
                glEnable(GL_STENCIL_TEST);
                // A zero mask makes the stencil read-only, so masked drawing cannot alter the
                // shape it is tested against.
                glStencilMask(0x00);
                glStencilFunc(GL_EQUAL, ref, 0xFF);
                glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                break;
        }
    }

    GLint maxTextureSize_ = 2048;
    GLuint vao_ = 0, vbo_ = 0, ibo_ = 0, white_ = 0;
    // The GL name rather than a TargetId; 0 is the screen.
    GLuint boundFramebuffer_ = 0;
    int screenWidth_ = 0, screenHeight_ = 0;
    // Shared by textures, programs and targets, so an id of one kind never equals a live id of
    // another.
    uint32_t lastId_ = 0;
    Matrix4x4 viewProjection_;
    // Points into programs_ and mirrors GL's program in use; it holds only while nothing else
    // calls glUseProgram on this context.
    Program* current_ = nullptr;
    std::unordered_map<TextureId, GLuint> textures_;
    // Has the same keys as textures_, and tells UpdateTexture whether the storage can be reused.
    std::unordered_map<TextureId, std::pair<int, int>> sizes_;
    std::map<ProgramId, Program> programs_;
    std::unordered_map<TargetId, Target> targets_;
};

}  // namespace

std::unique_ptr<GraphicsDevice> CreateGlesDevice(std::string* error) {
    // GL returns null here when no context is current, which makes this the test for one.
    const GLubyte* version = glGetString(GL_VERSION);
    if (!version) {
        if (error) *error = "no current GL context";
        return nullptr;
    }
    // "OpenGL ES 3.x ..." is what an ES 3 context reports.
    const char* v = reinterpret_cast<const char*>(version);
    // The tenth character on is the version: "OpenGL ES 3.2" passes with '3', "OpenGL ES 2.0"
    // fails with '2', and a desktop string such as "4.6.0" already fails the prefix.
    if (std::strncmp(v, "OpenGL ES ", 10) != 0 || v[10] < '3') {
        if (error) *error = std::string("the context is not OpenGL ES 3: ") + v;
        return nullptr;
    }
    return std::make_unique<GlesGraphicsDevice>();
}

}  // namespace engine
