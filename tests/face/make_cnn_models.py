#!/usr/bin/python3
"""Writes the small ONNX models the CNN detector tests run through OpenCV's DNN:

  yunet_like.onnx      YuNet's input (1x3xHxW, BGR 0..255) and its twelve outputs
                       cls/obj/bbox/kps_8/16/32 (1 x cells x 1, 1, 4, 10), each a
                       strided convolution of the cell's mean colour, so a picture
                       of coloured blocks gives outputs known to the digit:
                         stride 8:  cls = 1.5 R - 0.25, obj = 1.5 G - 0.25
                         stride 16: cls = 1.5 B - 0.25, obj = 1.25 - 1.5 G
                         stride 32: cls = 1.5 G - 0.25, obj = 1.5 B - 0.25
                       (R, G, B the cell's mean over 255); bbox and kps constant:
                       bbox (0.25, 0.75, ln 2, ln 2.5), kps as KPS below.
  unknown_model.onnx   one input and one output of no face model's shape.

Usage: make_cnn_models.py OUTPUT_FOLDER (Debian's python3-onnx).
"""
import math
import os
import sys

from onnx import TensorProto, checker, helper, save

KPS = [0.1, 0.2, 0.9, 0.2, 0.5, 0.5, 0.2, 0.8, 0.8, 0.9]
BBOX = [0.25, 0.75, math.log(2), math.log(2.5)]
B, G, R = 0, 1, 2
# Per stride: (cls weights by channel, cls bias), (obj weights, obj bias).
SCORES = {
    8: (({R: 1.5}, -0.25), ({G: 1.5}, -0.25)),
    16: (({B: 1.5}, -0.25), ({G: -1.5}, 1.25)),
    32: (({G: 1.5}, -0.25), ({B: 1.5}, -0.25)),
}


def yunet_like(path, height=96, width=128):
    nodes, inits, outputs = [], [], []

    def branch(name, stride, weights, biases):
        """A stride x stride convolution (the cell's mean colour times a
        weight per output channel), then 1 x cells x channels."""
        channels = len(biases)
        taps = stride * stride
        w = []
        for out in range(channels):
            for c in range(3):
                w += [weights[out].get(c, 0.0) / (255.0 * taps)] * taps
        inits.append(helper.make_tensor(name + "_w", TensorProto.FLOAT, [channels, 3, stride, stride], w))
        inits.append(helper.make_tensor(name + "_b", TensorProto.FLOAT, [channels], biases))
        inits.append(helper.make_tensor(name + "_shape", TensorProto.INT64, [3], [1, -1, channels]))
        nodes.append(helper.make_node("Conv", ["input", name + "_w", name + "_b"], [name + "_conv"],
                                      kernel_shape=[stride, stride], strides=[stride, stride]))
        nodes.append(helper.make_node("Transpose", [name + "_conv"], [name + "_nhwc"], perm=[0, 2, 3, 1]))
        nodes.append(helper.make_node("Reshape", [name + "_nhwc", name + "_shape"], [name]))
        cells = (height // stride) * (width // stride)
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, cells, channels]))

    for stride, (cls, obj) in SCORES.items():
        branch("cls_%d" % stride, stride, [cls[0]], [cls[1]])
        branch("obj_%d" % stride, stride, [obj[0]], [obj[1]])
        branch("bbox_%d" % stride, stride, [{}] * 4, BBOX)
        branch("kps_%d" % stride, stride, [{}] * 10, KPS)
    graph = helper.make_graph(nodes, "yunet_like",
                              [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, height, width])],
                              outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="ovalface tests")
    model.ir_version = 6
    checker.check_model(model)
    save(model, path)


def unknown_model(path):
    node = helper.make_node("Relu", ["pixels"], ["answer"])
    graph = helper.make_graph([node], "unknown",
                              [helper.make_tensor_value_info("pixels", TensorProto.FLOAT, [1, 8])],
                              [helper.make_tensor_value_info("answer", TensorProto.FLOAT, [1, 8])])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="ovalface tests")
    model.ir_version = 6
    save(model, path)


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    yunet_like(os.path.join(folder, "yunet_like.onnx"))
    unknown_model(os.path.join(folder, "unknown_model.onnx"))
