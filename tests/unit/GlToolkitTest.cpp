// The parts of the OpenGL toolkit and tests that make no GL call: the
// uniform scan, the vertex array's set-up check, the report, the swap interval, the
// shadow map's bias.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StreamCapture.h"
#include "base/gl/Buffer.h"
#include "base/gl/SwapInterval.h"
#include "base/gl/Objects.h"
#include "base/gl/Program.h"
#include "base/gl/TimerQueries.h"
#include "base/gl/Uniform.h"
#include "base/gl/VertexArray.h"
#include "base/gl/Window.h"
#include "framework/GLTest.h"
#include "tests/test_gl/ShadowMappingSceneTest.h"

namespace {

// A shader source and the exact list of names, in order, that the scan must return for it.
struct ScanCase {
    const char* name;
    std::string source;
    std::vector<std::string> expected;
};

class UniformScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(UniformScan, RecordsTheWordAfterTheType) {
    EXPECT_EQ(base::gl::Program::uniformNames(GetParam().source), GetParam().expected);
}

// The rows show a scan by words, not by GLSL grammar: after the word "uniform" and an optional
// precision qualifier it skips one word as the type and records the next. A semicolon is dropped
// and the text is cut at the last bracket, so "grid[2][3];" becomes "grid[2]". Comments and
// uniform blocks go through the same steps, which is why "fake" and "{" are expected.
INSTANTIATE_TEST_SUITE_P(
    Table, UniformScan,
    ::testing::Values(
        ScanCase{"Plain", "uniform vec4 objColor;", {"objColor"}},
        ScanCase{"PrecisionQualifier", "uniform highp vec4 objColor;", {"objColor"}},
        ScanCase{"LowAndMediumPrecision", "uniform lowp float a; uniform mediump float b;", {"a", "b"}},
        ScanCase{"SpaceBeforeSemicolon", "uniform vec4 objPosition ;", {"objPosition"}},
        ScanCase{"ArrayLosesItsSubscript", "uniform mat4 bones[16];", {"bones"}},
        ScanCase{"LastBracketCuts", "uniform float grid[2][3];", {"grid[2]"}},
        ScanCase{"CommaListKeepsFirstWordWithComma", "uniform float a, b;", {"a,"}},
        ScanCase{"WordInsideCommentIsScanned", "// uniform vec4 fake;\nvoid main() {}", {"fake"}},
        ScanCase{"UniformBlockRecordsWordAfterBlockName", "uniform Lights { vec4 c; };", {"{"}},
        ScanCase{"NewlinesAndTabsSeparateWords", "uniform\tmat4\nMVP;\nuniform mat4 depthMVP;", {"MVP", "depthMVP"}},
        ScanCase{"NoUniforms", "#version 330 core\nvoid main() {}\n", {}},
        ScanCase{"UniformsAsPartOfOtherWordsAreNot", "uniforms vec4 x; my_uniform vec4 y;", {}},
        ScanCase{"CutOffAtEndOfText", "uniform vec4", {}},
        ScanCase{"LastWordWithoutLineEnd", "in vec4 p;\nuniform sampler2D shadowMap;", {"shadowMap"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The program has had no source scanned, so it knows no name, and the lookup has to throw before a
// location reaches GL. Both the vector and the matrix overload are tried.
TEST(Program, NameNeverRecordedThrowsOutOfRangeWithoutTouchingGl) {
    base::gl::Program program;
    EXPECT_THROW(program.setUniform("objColor", glm::vec4(1.0f)), std::out_of_range);
    EXPECT_THROW(program.setUniform("MVP", glm::mat4(1.0f)), std::out_of_range);
}

// Kept locations are looked up on first use only: a required uniform the
// program lacks throws there, as setUniform does; an optional one is absent
// and sets nothing. Neither touches GL.
TEST(Uniform, MissingRequiredThrowsAtFirstUseAndMissingOptionalSetsNothing) {
    base::gl::Program program;
    base::gl::Uniform mvp(program, "MVP");
    base::gl::Uniform depthMVP(program, "depthMVP", base::gl::Uniform::Need::optional);
    EXPECT_THROW(mvp.set(glm::mat4(1.0f)), std::out_of_range);
    // For a required uniform even the question whether it is there throws; it does not answer
    // false.
    EXPECT_THROW(mvp.present(), std::out_of_range);
    EXPECT_FALSE(depthMVP.present());
    EXPECT_NO_THROW(depthMVP.set(glm::mat4(1.0f)));
    // The lookup underneath reports a missing name by an empty result, where setUniform throws.
    EXPECT_FALSE(program.findUniformLocation("depthMVP"));
}

// An array without target or count is refused at set-up; were it drawn
// anyway, the frame would neither print nor draw.
TEST(VertexArray, WithoutTargetOrCountIsRefusedAtSetUpAndNeverDrawn) {
    base::gl::VertexArray neither;
    base::gl::VertexArray targetOnly;
    targetOnly.setTarget(GL_TRIANGLES);
    base::gl::VertexArray countOnly;
    countOnly.setCount(54);
    // Captures from before the first check to the end, so the last expectation covers the refusals
    // and the draw calls alike.
    StreamCapture err(std::cerr);
    for (base::gl::VertexArray* array : {&neither, &targetOnly, &countOnly}) {
        try {
            array->requireDrawable();
            // Records the failure and goes on, so the remaining arrays are still checked; FAIL
            // would leave the test here.
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "base::gl::VertexArray > Attempt to use draw call (glDrawArrays) without "
                                       "setting target/offset/count");
        }
        // The refusal is an exception at set-up, but a draw just returns false.
        EXPECT_FALSE(array->draw());
    }
    base::gl::VertexArray both;
    both.setTarget(GL_TRIANGLES);
    both.setCount(54);
    // Only the check is made on the complete array: drawing it would need a GL context.
    EXPECT_NO_THROW(both.requireDrawable());
    EXPECT_EQ(err.text(), "");
}

TEST(GlObjects, NeverCreatedObjectsReleaseWithoutAnyGlCall) {
    // Without a context the GL entry points are null; touching one would crash.
    EXPECT_FALSE(base::gl::Window::hasCurrentContext());
    // The releases under test happen when these objects go out of scope at the end of the test.
    // The moved-from array and program are destroyed too, next to the objects that took over from
    // them.
    base::gl::Program program;
    base::gl::Shader shader(GL_VERTEX_SHADER);
    base::gl::Buffer buffer(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW);
    base::gl::VertexBuffer vertexBuffer;
    base::gl::VertexArray vertexArray;
    base::gl::VertexArray moved(std::move(vertexArray));
    base::gl::Program movedProgram(std::move(program));
    base::gl::TimerQueries queries;
    // A name held when no context is current went with its context.
    base::gl::TextureObject texture(7);
    // A vertex buffer takes no target from its caller and is bound to GL_ARRAY_BUFFER by itself.
    EXPECT_EQ(vertexBuffer.getTarget(), GLenum(GL_ARRAY_BUFFER));
    EXPECT_EQ(buffer.getTarget(), GLenum(GL_ELEMENT_ARRAY_BUFFER));
}

// Gives GLTest a drawFrame so that it can be constructed without a real scene. The test below
// calls printResults directly and runs no frame.
class ReportOnlyTest : public framework::GLTest {
public:
    explicit ReportOnlyTest(bool benchmark) : GLTest("TerrainSceneTest", benchmark, 15.0f) {}
    std::uint32_t drawFrame() override { return 0; }
};

TEST(GLTest, ReportWithoutBenchmarkEndsAfterTheTestInformation) {
    ReportOnlyTest test(false);
    // Starts after the construction, so the text compared is what printResults writes and nothing
    // from before it.
    StreamCapture out(std::cout);
    test.printResults();
    // Vendor and renderer are empty: no context was ever made.
    EXPECT_EQ(out.text(), "Hardware/software information\n"
                          "=============================\n"
                          "  Vendor:     \n"
                          "  Renderer:   \n"
                          "\n"
                          "Test information\n"
                          "================\n"
                          "  Name: [GL] TerrainSceneTest\n"
                          "\n");
}

// What the driver's swap control offers, and the interval each mode asks for.
TEST(SwapInterval, FollowsWhatTheDriversSwapControlOffers) {
    using base::PresentMode;
    using base::gl::SwapControl;
    // As the expectations below show, the first flag offers immediate and fifo, the second alone
    // offers just fifo, and the third on top of the first adds fifo_relaxed.
    const SwapControl none{}, sgi{false, true, false}, plain{true, false, false}, tear{true, false, true};
    EXPECT_EQ(none.presentModes(), std::vector<PresentMode>{});
    EXPECT_EQ(sgi.presentModes(), std::vector<PresentMode>{PresentMode::fifo});
    EXPECT_EQ(plain.presentModes(), (std::vector<PresentMode>{PresentMode::immediate, PresentMode::fifo}));
    EXPECT_EQ(tear.presentModes(),
              (std::vector<PresentMode>{PresentMode::immediate, PresentMode::fifo, PresentMode::fifoRelaxed}));

    EXPECT_EQ(base::gl::chooseSwapInterval(PresentMode::immediate, plain), 0);
    EXPECT_EQ(base::gl::chooseSwapInterval(PresentMode::fifo, sgi), 1);
    EXPECT_EQ(base::gl::chooseSwapInterval(PresentMode::fifoRelaxed, tear), -1);
    // Without a request, 0 as ever, whether the driver can set it or not.
    EXPECT_EQ(base::gl::chooseSwapInterval(std::nullopt, none), 0);
    EXPECT_EQ(base::gl::presentedAs(0, plain), "swap interval 0");
    EXPECT_EQ(base::gl::presentedAs(1, sgi), "swap interval 1");
    // This control offers fifo but not immediate, so an interval of 0 cannot be set and the report
    // names the driver's default instead.
    EXPECT_EQ(base::gl::presentedAs(0, sgi), "driver default (no swap control)");
    EXPECT_EQ(base::gl::presentedAs(0, none), "driver default (no swap control)");

    // Turns the exception into its text. Were nothing thrown, the comparison would fail with
    // "nothing thrown" in its output.
    const auto refusal = [](PresentMode mode, const SwapControl& control) {
        try {
            base::gl::chooseSwapInterval(mode, control);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(refusal(PresentMode::fifoRelaxed, plain),
              "OpenGL cannot present with fifo_relaxed here: the driver's swap control offers immediate and fifo");
    EXPECT_EQ(refusal(PresentMode::immediate, sgi),
              "OpenGL cannot present with immediate here: the driver's swap control offers fifo");
    EXPECT_EQ(refusal(PresentMode::fifo, none),
              "OpenGL cannot present with fifo here: the driver has no swap control (none of GLX_EXT_swap_control, "
              "GLX_MESA_swap_control, GLX_SGI_swap_control), so it presents as it does; run without -present");
    // Mailbox is refused even by the control with the most modes, and with a message about OpenGL
    // itself, since no swap interval stands for it.
    EXPECT_EQ(
        refusal(PresentMode::mailbox, tear),
        "OpenGL has no mailbox present mode: its swap interval gives immediate (0), fifo (1) and fifo_relaxed (-1)");
}

// EGL sets any interval of its config's range, clamping the others to it,
// and has no negative one.
TEST(SwapInterval, ThroughEglFollowsTheConfigsRange) {
    using base::PresentMode;
    using base::gl::SwapControl;
    // An interval range of an EGL config, the modes it must offer and the report of a run that
    // asks for none.
    struct Range {
        int min, max;
        std::vector<PresentMode> modes;
        std::string presentedByDefault; // the interval 0 that a run without -present sets
    };
    // Immediate needs 0 within the range and fifo needs 1. So 0..10 offers both, 1..1 just fifo,
    // and 2..4 neither, which leaves the driver's default.
    const std::vector<Range> ranges = {
        {0, 1, {PresentMode::immediate, PresentMode::fifo}, "swap interval 0"},
        {0, 10, {PresentMode::immediate, PresentMode::fifo}, "swap interval 0"},
        // Mesa's software EGL on X11.
        {1, 1, {PresentMode::fifo}, "swap interval 1"},
        {0, 0, {PresentMode::immediate}, "swap interval 0"},
        {2, 4, {}, "driver default (no swap control)"},
    };
    for (const auto& range : ranges) {
        const auto control = SwapControl::ofEglRange(range.min, range.max);
        EXPECT_EQ(control.presentModes(), range.modes) << range.min << ".." << range.max;
        // With no mode requested the wish is for 0, and the range decides what becomes of it: on
        // 1..1 the report is 1, as EGL clamps to the range. The fifo-only control of the test
        // above reports the driver's default for the same wish, so the two kinds of control must
        // stay distinguishable.
        EXPECT_EQ(base::gl::presentedAs(base::gl::chooseSwapInterval(std::nullopt, control), control),
                  range.presentedByDefault)
            << range.min << ".." << range.max;
    }
    try {
        base::gl::chooseSwapInterval(PresentMode::fifoRelaxed, SwapControl::ofEglRange(0, 1));
        ADD_FAILURE() << "fifo_relaxed chosen through EGL";
    } catch (const std::runtime_error& error) {
        // The remark in brackets is added for a control made from an EGL range; the same refusal
        // for the plain control in the test above ends without it.
        EXPECT_STREQ(error.what(), "OpenGL cannot present with fifo_relaxed here: the driver's swap control offers "
                                   "immediate and fifo (EGL has no negative swap interval)");
    }
}

TEST(ShadowScene, OpenGlBiasMapsLightClipSpaceToTextureSpace) {
    // Constructing the test makes no GL call: the window opens in setUp.
    const tests::test_gl::ShadowMappingSceneTest test(false, 15.0f);
    // With the identity as input the result is the bias alone: it halves x, y and z and adds half
    // of w, taking -1..1 to 0..1. glm takes columns, so the last vector is the translation.
    EXPECT_EQ(test.applyBias(glm::mat4(1.0f)), glm::mat4(glm::vec4(0.5f, 0, 0, 0), glm::vec4(0, 0.5f, 0, 0),
                                                         glm::vec4(0, 0, 0.5f, 0), glm::vec4(0.5f, 0.5f, 0.5f, 1.0f)));
    // The matrix doubles all four components, making the point (-1, 1, 1, 1). The bias then gives
    // x = -0.5 + 0.5 = 0 and y = z = 0.5 + 0.5 = 1, with w still 1. These values are exact in
    // binary floating point, so plain equality holds.
    const glm::vec4 corner = test.applyBias(glm::mat4(2.0f)) * glm::vec4(-0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(corner, glm::vec4(0.0f, 1.0f, 1.0f, 1.0f));
}

} // namespace
