/*
 * Builds effects that make the framework's frame memory readable as pixel values. The shader's
 * fxPre and fxState store sizes, clocks and input samples in their targets, and main then copies
 * those cells and the echoes into fixed columns. Both constructors make their EnableHistory call
 * before SetupEffect passes on the shader text.
 */
#include "tests/memory/MemoryProbe.h"

namespace {

const char* const kProbeText = R"GLSL(
// Quarters of the pre texture: A signs and frame values, B sizes and the input, C and D the fields.
vec4 fxPre(vec2 uv) {
    int q = int(uv.x * 4.0);
    if (q == 0) return vec4(-1.5, Level, beatClock, float(frame));
    if (q == 1) return vec4(resolution, texture(inputTexture, vec2(0.75) * maxUV).r * 255.0, 1.0 / fieldTexel.y);
    if (q == 2) return vec4(vec2(textureSize(maskField, 0)), vec2(textureSize(physField, 0)));
    return vec4(1.0 / preTexel, vec2(textureSize(motionField, 0)));
}

// Quarter A counts the passes since the last clear and keeps the last four stateIter values as
// base-3 digits (iteration + 1), so the order of the passes shows; B to D show what a pass gets.
vec4 fxState(vec2 uv) {
    int q = int(uv.x * 4.0);
    if (q == 0) {
        vec4 last = stateCell(uv);
        return vec4(last.r + 1.0, mod(last.g * 3.0 + float(stateIter + 1), 81.0), -1.0, stateDt);
    }
    if (q == 1) return vec4(resolution, float(stateIter), Level);
    if (q == 2) return vec4(1.0 / stateTexel, beatClock, float(frame));
    return vec4(preCell(vec2(0.125, 0.5)).a, texture(inputTexture, vec2(0.75) * maxUV).r * 255.0,
                float(textureSize(maskField, 0).x), 1.0 / fieldTexel.y);
}

vec4 captureIds() {
    vec2 c = vec2(0.75);
    return vec4(echoAt(0, c).r, echoAt(1, c).r, echoAt(2, c).r, echoAt(3, c).r) * 255.0;
}

void main() {
    int cell = int(gl_FragCoord.x);
    vec4 v = vec4(0.0);
    if (cell == 0) v = vec4(vec2(textureSize(echoTex0, 0)), float(echoCount), 0.0);
    else if (cell == 1) v = echoAge;
    else if (cell == 2) v = captureIds();
    else if (cell == 3) v = vec4(vec2(textureSize(preTex, 0)), 1.0 / preTexel);
    else if (cell < 8) v = preCell(vec2((float(cell - 4) + 0.5) / 4.0, 0.5));
    else if (cell == 8) v = vec4(vec2(textureSize(stateTex, 0)), 1.0 / stateTexel);
    else if (cell < 13) v = stateCell(vec2((float(cell - 9) + 0.5) / 4.0, 0.5));
    else if (cell == 13) v = vec4(stateDt, beatClock, 0.0, 0.0);
    else if (cell == 14) v = echoAt(0, vec2(1.0));
    else if (cell >= 16) {
        vec2 uv = gl_FragCoord.xy / resolution;
        ivec2 quadrant = ivec2(uv * 2.0);
        v = echoAt(quadrant.x + 2 * (1 - quadrant.y), fract(uv * 2.0));
    }
    fragColor = v;
}
)GLSL";

}  // namespace

MemoryProbe::MemoryProbe() {
    EnableHistory(3);
    EnablePre();
    // Twice the output, so that a wide output asks for a state target larger than GL allows.
    EnableState(2.0f, 2);
    // The shader text uses Level by this exact name, so both must change together.
    AddRange("Level", 1.0f, 0.0f, 10.0f);
    AddRange("Delay", 0.1f, 0.0f, 1.0f);
    SetupEffect(kProbeText, /*make3D=*/false, /*autoMaterial=*/0, /*defaultScope=*/2);
}

// The result of EnableHistory is kept in accepted, and setup goes on even when the count is
// refused.
HistoryCountProbe::HistoryCountProbe(int count) : accepted(EnableHistory(count)) {
    SetupEffect("void main() { fragColor = vec4(0.0); }", false, 0, 2);
}
