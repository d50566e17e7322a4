// bytes a C++ literal must escape or that CMake reads specially: \ " ; ${NAME} [[x]] @NAME@ ??= ???= )glsl"
#define JOINED(a, b) \
    a##b
	const float tab = 1.0; // a tab before, a degree sign here: 45°
vec2 q = vec2(1.0, 2.0); # no line feed at the end