
vec2 fxUV;
vec2 fxUV0;
uniform sampler2D revealField;
uniform float fxRevealReady;
uniform sampler2D inertiaField;
uniform float fxInertiaPre;
