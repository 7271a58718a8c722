% d = reldiff(a, b, fl): the element-wise relative difference of two arrays
% of one size, |a - b| ./ max(|a|, |b|, fl), so absolute where both are below
% fl. Arrays of different sizes differ by Inf (no broadcasting).
function d = reldiff(a, b, fl)
  if ~isequal(size(a), size(b))
    d = Inf;
    return;
  end
  d = abs(a - b) ./ max(max(abs(a), abs(b)), fl);
end
