// The appends the document runtime benchmark makes, evaluated after the
// runtime script in the application's engine and in node alike: one
// document, `count` messages (each with its text element) appended to the
// root one edit at a time, as a streamed thread grows. What the runtime
// sends is counted, not kept.
var benchSent = 0;
function onSendUpdateToClient(msg) { benchSent++; }
function onSendUpdateToBackend(msg) { benchSent++; }
if (typeof crypto === 'undefined') {
  var crypto = {
    getRandomValues: function (v) {
      for (var i = 0; i < v.length; i++) v[i] = Math.floor(Math.random() * 256);
      return v;
    }
  };
}

function benchAppends(count) {
  benchSent = 0;
  tandrel.registerDocument('bench');
  for (var i = 0; i < count; i++) {
    tandrel.applyChanges({
      documentID: 'bench',
      changes: [{
        nodeID: null,
        insertChildren: {
          children: [{
            element: {
              name: 'message',
              attributes: { $id: 'm' + i, author: 'agent' },
              children: [{ element: { name: 'text', attributes: { $id: 't' + i }, children: [{ text: { delta: [] } }] } }]
            }
          }]
        }
      }]
    });
  }
  tandrel.unregisterDocument('bench');
  return benchSent;
}
