// A small two-bone skeleton shared by the runtime and sprite tests: a root
// with an 8 x 8 "body" and a square bounding box, an "arm" bone 10 along x
// turned 90 degrees with a 4 x 4 "hand", and a "tip" 5 along the arm.
#pragma once

namespace skeletonfixture {

// The bezier from (0, 0) to (1, 1) as the skeleton format samples it: the
// curve at ten even steps of its parameter, joined by straight lines in x.
inline float SampledBezier(float cx1, float cy1, float cx2, float cy2, float x) {
    auto at = [](float c1, float c2, float t) {
        const float u = 1 - t;
        return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
    };
    float px = 0, py = 0;
    for (int k = 1; k <= 10; ++k) {
        const float t = float(k) / 10, bx = k == 10 ? 1 : at(cx1, cx2, t), by = k == 10 ? 1 : at(cy1, cy2, t);
        if (bx >= x) return py + (by - py) * (x - px) / (bx - px);
        px = bx, py = by;
    }
    return 1;
}

// Page 16 x 8: body at (0, 0) 8 x 8, hand at (8, 0) 4 x 4, glove (a second
// skin's hand) at (12, 0) 4 x 4.
inline const char* const kAtlas =
    "page.png\n"
    "size: 16,8\n"
    "format: RGBA8888\n"
    "filter: Nearest,Nearest\n"
    "repeat: none\n"
    "body\n"
    "  rotate: false\n"
    "  xy: 0, 0\n"
    "  size: 8, 8\n"
    "  orig: 8, 8\n"
    "  offset: 0, 0\n"
    "  index: -1\n"
    "hand\n"
    "  rotate: false\n"
    "  xy: 8, 0\n"
    "  size: 4, 4\n"
    "  orig: 4, 4\n"
    "  offset: 0, 0\n"
    "  index: -1\n"
    "glove\n"
    "  rotate: false\n"
    "  xy: 12, 0\n"
    "  size: 4, 4\n"
    "  orig: 4, 4\n"
    "  offset: 0, 0\n"
    "  index: -1\n";

// "swing" turns the arm a further 90 degrees and moves it 10 along x over
// one second; "hold" keeps the arm at rotation 0 (setup 90 - 90).
inline const char* const kSkeleton = R"({
  "skeleton": {"width": 24, "height": 16},
  "bones": [
    {"name": "root"},
    {"name": "arm", "parent": "root", "x": 10, "rotation": 90},
    {"name": "tip", "parent": "arm", "x": 5}
  ],
  "slots": [
    {"name": "body", "bone": "root", "attachment": "body"},
    {"name": "hand", "bone": "arm", "attachment": "hand"},
    {"name": "hit", "bone": "root", "attachment": "hit"}
  ],
  "skins": {
    "default": {
      "body": {"body": {"width": 8, "height": 8}},
      "hand": {"hand": {"width": 4, "height": 4, "rotation": -90}},
      "hit": {"hit": {"type": "boundingbox", "vertexCount": 4, "vertices": [-4, -4, 4, -4, 4, 4, -4, 4]}}
    },
    "gloved": {
      "hand": {"hand": {"name": "glove", "width": 4, "height": 4, "rotation": -90}}
    }
  },
  "events": {"hit": {"int": 3}},
  "animations": {
    "swing": {
      "bones": {"arm": {
        "rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}],
        "translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 10, "y": 0}]
      }},
      "events": [{"time": 0.5, "name": "hit"}]
    },
    "hold": {
      "bones": {"arm": {"rotate": [{"time": 0, "angle": -90}, {"time": 2, "angle": -90}]}}
    }
  }
})";

// Another skeleton on the same atlas: one 8 x 8 body showing the blue glove
// region, and the animations "wave" (two seconds, with a draw order key, so
// it holds a share of the game's skeleton memory) and "rest".
inline const char* const kWave = R"({
  "bones": [{"name": "root"}],
  "slots": [{"name": "body", "bone": "root", "attachment": "body"}],
  "skins": {"default": {"body": {"body": {"name": "glove", "width": 8, "height": 8}}}},
  "animations": {
    "wave": {
      "bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 2, "angle": 0}]}},
      "drawOrder": [{"time": 0, "offsets": []}]
    },
    "rest": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}]}}}
  }
})";

}  // namespace skeletonfixture
